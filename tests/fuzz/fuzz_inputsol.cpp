/*
 * Fuzz target: bytes of a connection fed to the text-line decoder as the
 * connection workers do, then the same bytes as a solution file line by line
 * through the file reader's assembler and the status-line decoder.
 */
#include "vazovo/vazovo.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::unique_ptr<solbuffer_t> buf(new solbuffer_t());
    static std::unique_ptr<sol_t> sol(new sol_t());
    static std::unique_ptr<solstatbuffer_t> stat(new solstatbuffer_t());
    epochtime_t none = { 0, 0.0 };

    memset(buf.get(), 0, sizeof(solbuffer_t));
    /* The first byte picks the reader's record format and separator. */
    solopts_t opt = solopts_default;
    if (size > 0) {
        opt.pos_format = data[0] % 6;
        opt.deg_format = (data[0] >> 3) & 1;
        opt.time_sys = (data[0] >> 4) % 3;
        if (data[0] & 0x80) strcpy(opt.separator, ",");
    }
    for (size_t i = 0; i < size; i++) {
        if (buf->line_len == 0) memset(sol.get(), 0, sizeof(sol_t));
        inputsol(data[i], none, none, 0.0, 0, &opt, buf.get(), sol.get());
    }

    initsolbuf(buf.get(), 0, 0);
    for (size_t i = 0; i < size; i++) inputsolbuf(data[i], none, none, 0.0, 0, &opt, buf.get());
    freesolbuf(buf.get());

    for (size_t i = 0; i < size; i++) inputsolstat(data[i], none, none, 0.0, stat.get());
    freesolstatbuf(stat.get());
    stat->line_len = 0;
    return 0;
}
