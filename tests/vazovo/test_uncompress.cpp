// Compressed file handling: gzip, tar and Hatanaka stages into a private
// folder; the user's files are never touched, failures leave nothing behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testpeers.h"
#include "vazovo/pathproc.h"
#include "vazovo/uncompress.h"

using testpeers::EnvGuard;
using testpeers::TempDir;

namespace
{

const char *kCeda = "CEDA00USA_R_20182100000_01D_MN.rnx";

/* Every test gets its own temporary root, so what is left there is seen. */
struct UncompressTest : public ::testing::Test {
    TempDir user, tmp;
    EnvGuard tmpdir{ "TMPDIR", tmp.path() };

    std::string gzipFile(const std::string &name, const std::string &data)
    {
        const std::string plain = user.file(name);
        testpeers::writeFile(plain, data);
        const char *argv[] = { "gzip", "-f", plain.c_str(), nullptr };
        EXPECT_EQ(execcmd(argv), 0);
        return plain + ".gz";
    }
};

TEST_F(UncompressTest, NamesThatNeedNothing)
{
    char unc[PATHPROC_MAXLEN];
    for (const char *name : { "noext", "site0010.21o", "site0010.crx", "a.rnx", "dir.gz/plain" }) {
        EXPECT_EQ(rtk_uncompress(user.file(name).c_str(), unc), 0) << name;
    }
    EXPECT_TRUE(testpeers::listDir(tmp.path()).empty());
}

TEST_F(UncompressTest, RealGzipRinexLeavesInputAlone)
{
    const std::string gz = user.file(std::string(kCeda) + ".gz");
    const std::string packed = testpeers::testData(std::string("rinex/") + kCeda + ".gz");
    testpeers::writeFile(gz, packed);
    /* a file of the user's with the plain name must survive */
    testpeers::writeFile(user.file(kCeda), "mine");

    char unc[PATHPROC_MAXLEN];
    ASSERT_EQ(rtk_uncompress(gz.c_str(), unc), 1);
    EXPECT_EQ(strncmp(unc, (tmp.path() + "/").c_str(), tmp.path().size() + 1), 0) << unc;
    EXPECT_EQ(std::string(strrchr(unc, '/') + 1), kCeda);
    const std::string plain = testpeers::readFile(unc);
    EXPECT_EQ(plain.size(), 20830u);
    EXPECT_EQ(plain.compare(0, 20, "     3.03           "), 0);
    EXPECT_NE(plain.find("RINEX VERSION / TYPE"), std::string::npos);

    EXPECT_EQ(testpeers::readFile(gz), packed);
    EXPECT_EQ(testpeers::readFile(user.file(kCeda)), "mine");

    rtk_uncompress_remove(unc);
    EXPECT_TRUE(testpeers::listDir(tmp.path()).empty());
    /* a path outside the private folders is never removed */
    rtk_uncompress_remove(user.file(kCeda).c_str());
    EXPECT_TRUE(testpeers::fileExists(user.file(kCeda)));
}

TEST_F(UncompressTest, TarAfterGzip)
{
    TempDir src;
    testpeers::writeFile(src.file("site.obs"), "observations\n");
    const std::string tar = user.file("site.obs.tar");
    const char *mk[] = { "tar",      "-c",   "-f", tar.c_str(), "-C", src.path().c_str(),
                         "site.obs", nullptr };
    ASSERT_EQ(execcmd(mk), 0);
    const char *gz[] = { "gzip", "-f", tar.c_str(), nullptr };
    ASSERT_EQ(execcmd(gz), 0);

    char unc[PATHPROC_MAXLEN];
    ASSERT_EQ(rtk_uncompress((tar + ".gz").c_str(), unc), 1);
    EXPECT_EQ(testpeers::readFile(unc), "observations\n");
    EXPECT_EQ(std::string(strrchr(unc, '/') + 1), "site.obs");
    /* the intermediate .tar is gone; only the extraction folder stays */
    const std::string top = tmp.file(testpeers::listDir(tmp.path()).at(0));
    EXPECT_EQ(testpeers::listDir(top).size(), 1u);
    rtk_uncompress_remove(unc);
    EXPECT_TRUE(testpeers::listDir(tmp.path()).empty());
    EXPECT_TRUE(testpeers::fileExists(tar + ".gz"));
}

TEST_F(UncompressTest, HatanakaStageNamesItsProgram)
{
    const std::string gz = gzipFile("site0010.21d", "CRX content\n");

    /* crx2rnx is not packaged here: a clear error, nothing left behind */
    {
        EnvGuard path("PATH", "/usr/bin:/bin");
        char unc[PATHPROC_MAXLEN], msg[256];
        ASSERT_EQ(rtk_uncompress_msg(gz.c_str(), unc, msg, sizeof(msg)), -1);
        EXPECT_STREQ(msg, "crx2rnx: program not found");
        EXPECT_TRUE(testpeers::listDir(tmp.path()).empty());
    }

    /* with a stand-in on the search path: .21d.gz -> .21o, upper case kept */
    TempDir bin;
    testpeers::writeFile(bin.file("crx2rnx"),
                         "#!/usr/bin/env python3\nimport sys\n"
                         "sys.stdout.write(sys.stdin.read().replace('CRX', 'RNX'))\n");
    chmod(bin.file("crx2rnx").c_str(), 0755);
    EnvGuard path("PATH", bin.path() + ":/usr/bin:/bin");
    char unc[PATHPROC_MAXLEN];
    ASSERT_EQ(rtk_uncompress(gz.c_str(), unc), 1);
    EXPECT_EQ(std::string(strrchr(unc, '/') + 1), "site0010.21o");
    EXPECT_EQ(testpeers::readFile(unc), "RNX content\n");
    const std::string top = tmp.file(testpeers::listDir(tmp.path()).at(0));
    EXPECT_EQ(testpeers::listDir(top), std::vector<std::string>{ "site0010.21o" });
    rtk_uncompress_remove(unc);

    const std::string upper = gzipFile("SITE0010.21D", "CRX\n");
    ASSERT_EQ(rtk_uncompress(upper.c_str(), unc), 1);
    EXPECT_EQ(std::string(strrchr(unc, '/') + 1), "SITE0010.21O");
    rtk_uncompress_remove(unc);

    /* a plain compact file: the user's input stays */
    testpeers::writeFile(user.file("plain0010.21d"), "CRX\n");
    ASSERT_EQ(rtk_uncompress(user.file("plain0010.21d").c_str(), unc), 1);
    EXPECT_TRUE(testpeers::fileExists(user.file("plain0010.21d")));
    rtk_uncompress_remove(unc);
    EXPECT_TRUE(testpeers::listDir(tmp.path()).empty());
}

TEST_F(UncompressTest, BrokenArchiveFailsCleanly)
{
    /* a gzip stream cut in half (gzip -f passes data that is not gzip at all
     * through unchanged, as the command line asks) */
    const std::string packed = testpeers::testData(std::string("rinex/") + kCeda + ".gz");
    testpeers::writeFile(user.file("bad.obs.gz"), packed.substr(0, packed.size() / 2));
    char unc[PATHPROC_MAXLEN], msg[256];
    ASSERT_EQ(rtk_uncompress_msg(user.file("bad.obs.gz").c_str(), unc, msg, sizeof(msg)), -1);
    EXPECT_EQ(std::string(msg).rfind("gzip: failed (exit code 1): ", 0), 0u) << msg;
    EXPECT_NE(strstr(msg, "unexpected end of file"), nullptr) << msg;
    EXPECT_TRUE(testpeers::listDir(tmp.path()).empty());
    EXPECT_TRUE(testpeers::fileExists(user.file("bad.obs.gz")));

    testpeers::writeFile(user.file("bad.tar"), "not a tar archive at all");
    ASSERT_EQ(rtk_uncompress_msg(user.file("bad.tar").c_str(), unc, msg, sizeof(msg)), -1);
    EXPECT_EQ(strncmp(msg, "tar: failed", 11), 0) << msg;
    EXPECT_TRUE(testpeers::listDir(tmp.path()).empty());
}

} // namespace
