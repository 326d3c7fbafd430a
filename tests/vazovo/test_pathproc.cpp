// Paths and processes: keywords in file names, their expansion over a span,
// wild cards, directory creation and outside programs by argument vector.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "testpeers.h"
#include "vazovo/pathproc.h"

using testpeers::TempDir;

namespace
{

epochtime_t gpst(double y, double mo, double d, double h, double mi, double s)
{
    const double ep[6] = { y, mo, d, h, mi, s };
    return caltoetime(ep);
}

bool isDir(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(PathProc, StrReplace)
{
    char s[PATHPROC_MAXLEN] = "abcabc";
    EXPECT_EQ(strreplace(s, "b", "XY"), 1);
    EXPECT_STREQ(s, "aXYcaXYc");
    EXPECT_EQ(strreplace(s, "q", "Z"), 0);
    EXPECT_STREQ(s, "aXYcaXYc");
    EXPECT_EQ(strreplace(s, "", "Z"), 0);

    /* the result is cut at 1023 characters, never past the buffer */
    std::string many(600, 'k');
    snprintf(s, sizeof(s), "%s", many.c_str());
    EXPECT_EQ(strreplace(s, "k", "LL"), 1);
    EXPECT_EQ(strlen(s), (size_t)PATHPROC_MAXLEN - 1);
}

TEST(PathProc, PathKeywords)
{
    const epochtime_t t = gpst(2024, 2, 1, 13, 47, 20);
    struct Case {
        const char *path;
        epochtime_t time;
        const char *expect;
        int result;
    } cases[] = {
        { "plain/name.txt", t, "plain/name.txt", 0 },
        { "obs_%Y%n_%h%M.txt", t, "obs_2024032_1347.txt", 1 },
        { "%W%D", t, "22994", 1 },
        { "%y%m%d %S", t, "240201 20", 1 },
        { "%H", gpst(2024, 2, 1, 0, 5, 0), "a", 1 },
        { "%H", gpst(2024, 2, 1, 23, 5, 0), "x", 1 },
        { "%ha %hb %hc %h", gpst(2024, 2, 1, 14, 0, 0), "12 12 12 14", 1 },
        { "%ha %hb %hc", gpst(2024, 2, 1, 5, 0, 0), "03 00 00", 1 },
        { "%t", gpst(2024, 2, 1, 9, 44, 0), "30", 1 },
        { "%n", gpst(2024, 12, 31, 12, 0, 0), "366", 1 },
        { "%S", gpst(2024, 2, 1, 9, 44, 59.7), "59", 1 },
        { "%%q", t, "%%q", 0 },
    };
    for (const Case &c : cases) {
        char out[PATHPROC_MAXLEN];
        EXPECT_EQ(pathsubst(c.path, out, c.time, "", ""), c.result) << c.path;
        EXPECT_STREQ(out, c.expect) << c.path;
    }
}

TEST(PathProc, StationNamesAndMissingTime)
{
    char out[PATHPROC_MAXLEN];
    const epochtime_t none = { 0, 0.0 };
    EXPECT_EQ(pathsubst("%r_%Y.obs", out, none, "ROV1", ""), -1);
    EXPECT_STREQ(out, "ROV1_%Y.obs");
    EXPECT_EQ(pathsubst("%r-%b.obs", out, none, "ROV1", "BASE"), 1);
    EXPECT_STREQ(out, "ROV1-BASE.obs");
    /* a keyword inside a name is expanded too */
    EXPECT_EQ(pathsubst("%r.obs", out, gpst(2024, 2, 1, 0, 0, 0), "s%Y", ""), 1);
    EXPECT_STREQ(out, "s2024.obs");
    /* empty names leave their keywords */
    EXPECT_EQ(pathsubst("%r.obs", out, none, "", ""), 0);
    EXPECT_STREQ(out, "%r.obs");
}

TEST(PathProc, PathsOverSpan)
{
    char buf[12][PATHPROC_MAXLEN];
    char *paths[12];
    for (int i = 0; i < 12; i++) paths[i] = buf[i];
    const epochtime_t ts = gpst(2024, 2, 1, 6, 0, 0), te = etimeadd(ts, 36 * 3600.0);

    ASSERT_EQ(reppaths("d%Y%n.obs", paths, 12, ts, te, "", ""), 2);
    EXPECT_STREQ(paths[0], "d2024032.obs");
    EXPECT_STREQ(paths[1], "d2024033.obs");

    ASSERT_EQ(reppaths("h%n%H.obs", paths, 10, ts, te, "", ""), 10);
    EXPECT_STREQ(paths[0], "h032g.obs");
    EXPECT_STREQ(paths[9], "h032p.obs");

    /* 15-minute keywords step by 900 s from the boundary below ts */
    ASSERT_EQ(reppaths("%h%t", paths, 12, etimeadd(ts, 600.0), etimeadd(ts, 1800.0), "", ""), 3);
    EXPECT_STREQ(paths[0], "0600");
    EXPECT_STREQ(paths[2], "0630");

    const epochtime_t none = { 0, 0.0 };
    EXPECT_EQ(reppaths("d%Y%n.obs", paths, 12, te, ts, "", ""), 0);
    EXPECT_EQ(reppaths("d%Y%n.obs", paths, 12, none, te, "", ""), 0);
}

TEST(PathProc, WildCardsSortedWithDirectory)
{
    TempDir dir;
    for (const char *name : { "b.obs", "a.obs", "c.obs", "a.nav", "[x].obs" }) {
        testpeers::writeFile(dir.file(name), "x");
    }
    ASSERT_EQ(mkdir(dir.file("z.obs").c_str(), 0700), 0);

    char buf[8][PATHPROC_MAXLEN];
    char *paths[8];
    for (int i = 0; i < 8; i++) paths[i] = buf[i];

    ASSERT_EQ(expath(dir.file("?.obs").c_str(), paths, 8), 3);
    EXPECT_EQ(paths[0], dir.file("a.obs"));
    EXPECT_EQ(paths[1], dir.file("b.obs"));
    EXPECT_EQ(paths[2], dir.file("c.obs"));

    /* '[' is an ordinary character; '*' spans it */
    ASSERT_EQ(expath(dir.file("[x].obs").c_str(), paths, 8), 1);
    EXPECT_EQ(paths[0], dir.file("[x].obs"));
    ASSERT_EQ(expath(dir.file("*.obs").c_str(), paths, 8), 4);
    EXPECT_EQ(paths[0], dir.file("[x].obs"));

    /* nmax bounds the list: the first matches of the search */
    ASSERT_EQ(expath(dir.file("*").c_str(), paths, 2), 2);
    EXPECT_EQ(paths[0], dir.file("[x].obs"));
    EXPECT_EQ(paths[1], dir.file("a.nav"));

    /* the first match is kept whatever its kind; later directories are not */
    ASSERT_EQ(mkdir(dir.file("a.d").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("c.d").c_str(), 0700), 0);
    testpeers::writeFile(dir.file("b.d"), "x");
    ASSERT_EQ(expath(dir.file("?.d").c_str(), paths, 8), 2);
    EXPECT_EQ(paths[0], dir.file("a.d"));
    EXPECT_EQ(paths[1], dir.file("b.d"));

    /* nothing matches: the pattern itself */
    ASSERT_EQ(expath(dir.file("*.sp3").c_str(), paths, 8), 1);
    EXPECT_EQ(paths[0], dir.file("*.sp3"));
}

TEST(PathProc, DirectoriesOfAPath)
{
    TempDir dir;
    ASSERT_EQ(mkdirpath(dir.file("a/b/c").c_str()), 0);
    EXPECT_TRUE(isDir(dir.file("a/b/c")));
    EXPECT_EQ(mkdirpath(dir.file("a/b/c").c_str()), 0); /* exists: fine */

    createdir(dir.file("x/y/f.txt").c_str());
    EXPECT_TRUE(isDir(dir.file("x/y")));
    EXPECT_FALSE(testpeers::fileExists(dir.file("x/y/f.txt")));

    /* a name written on Windows: cut at its last backslash */
    createdir(dir.file("w\\v\\f.txt").c_str());
    EXPECT_TRUE(isDir(dir.file("w\\v")));

    /* no separator: nothing to create */
    createdir("f_without_dir.txt");
    EXPECT_FALSE(testpeers::fileExists("f_without_dir.txt"));

    /* a level that is a file cannot become a directory */
    testpeers::writeFile(dir.file("file"), "x");
    EXPECT_EQ(mkdirpath(dir.file("file/sub").c_str()), -1);
}

TEST(PathProc, OutsideProgramByArgumentVector)
{
    TempDir dir;
    const char *exit3[] = { testpeers::python(), "-c", "import sys; sys.exit(3)", nullptr };
    EXPECT_EQ(execcmd(exit3), 3);

    errno = 0;
    const char *missing[] = { "vz-no-such-program", nullptr };
    EXPECT_EQ(execcmd(missing), -1);
    EXPECT_EQ(errno, ENOENT);

    /* arguments reach the program as they stand: no shell reads them */
    const std::string out = dir.file("out.txt");
    const char *text = "a \"b\" $(touch x) ; `y` > z & 'q'";
    const char *echo[] = {
        testpeers::python(), "-c", "import sys; open(sys.argv[1], 'w').write(sys.argv[2])",
        out.c_str(),         text, nullptr
    };
    ASSERT_EQ(execcmd(echo), 0);
    EXPECT_EQ(testpeers::readFile(out), text);
    EXPECT_EQ(testpeers::listDir(dir.path()).size(), 1u);

    /* redirections are files this process opens, the environment is added to */
    testpeers::writeFile(dir.file("in.txt"), "line one\nline two\n");
    const std::string copy = dir.file("copy.txt"), err = dir.file("err.txt");
    const char *env[] = { "VZ_TEST_VALUE=42", nullptr };
    execio_t io = { nullptr, nullptr, nullptr, env };
    const std::string in = dir.file("in.txt");
    io.in = in.c_str();
    io.out = copy.c_str();
    io.err = err.c_str();
    const char *cat[] = { testpeers::python(), "-c",
                          "import os, sys; sys.stdout.write(sys.stdin.read()); "
                          "sys.stderr.write(os.environ['VZ_TEST_VALUE'])",
                          nullptr };
    ASSERT_EQ(execcmdio(cat, &io), 0);
    EXPECT_EQ(testpeers::readFile(copy), "line one\nline two\n");
    EXPECT_EQ(testpeers::readFile(err), "42");

    /* an input file that is missing: not started */
    const std::string nofile = dir.file("missing.txt");
    io.in = nofile.c_str();
    EXPECT_EQ(execcmdio(cat, &io), -1);
}

} // namespace
