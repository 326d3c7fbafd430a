/*
 * libFuzzer target of the OEM-style binary log decoder: every input byte to
 * input_oem4 on channel 0 of a receiver server record set up as the
 * application sets it up, with channel 1 as the secondary-antenna partner.
 * The first input byte chooses the channel format (ASCII re-render or none),
 * the receiver options and whether the frames' CRCs are repaired first (so
 * that mutated bodies reach the log handlers); the same bytes then go
 * through the file reader. Seeds of the navigation-data logs (built from real
 * broadcast records) are in tests/fuzz/seeds/oem4, led by the mode byte.
 */
#include "vazovo/oem4_internal.h"
#include "vazovo/vazovo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

rcvserver_t *setup()
{
    rcvserver_t *svr = (rcvserver_t *)std::calloc(1, sizeof(rcvserver_t));
    if (!svr) std::abort();
    rtksvrinit(svr);
    init_raw(&svr->raw[0], -1);
    init_raw(&svr->raw[1], -1);
    oem4_set_partner(&svr->raw[0], &svr->raw[1]);
    ReceiverServer = svr;
    return svr;
}

/* Rewrites the CRC of every frame found, scanning like the decoder. */
void repair_crcs(std::vector<uint8> &d)
{
    for (size_t i = 0; i + 10 <= d.size();) {
        if (d[i] == 0xAA && d[i + 1] == 0x44 && (d[i + 2] == 0x12 || d[i + 2] == 0x13)) {
            size_t len = d[i + 2] == 0x12 ? oem_u2(&d[i + 8]) + 28u : d[i + 3] + 12u;
            if (i + len + 4 <= d.size()) {
                uint32 crc = rtk_crc32(&d[i], (int)len);
                std::memcpy(&d[i + len], &crc, 4);
                i += len + 4;
                continue;
            }
        }
        i++;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static rcvserver_t *svr = setup();
    if (size == 0) return 0;
    rawdecoder_t *raw = &svr->raw[0];
    uint8 mode = data[0];
    raw->format = (mode & 1) ? RAWFMT_OEMASC : -1;
    raw->msg_text_on = (mode >> 1) & 1;
    static const char *const options[] = { "", "-GL1P -GL2X", "-RL2C -EL1B", "-EPHALL" };
    std::snprintf(raw->options, sizeof raw->options, "%s", options[(mode >> 2) & 3]);

    std::vector<uint8> bytes(data + 1, data + size);
    if (mode & 0x10) repair_crcs(bytes);
    for (uint8 b : bytes) {
        input_oem4(raw, b);
        raw->last_log_id = 0;
    }
    if (bytes.empty()) return 0;

    FILE *fp = fmemopen(bytes.data(), bytes.size(), "rb");
    if (fp) {
        for (int n = 0; n < 10000 && input_oem4f(&svr->raw[2], fp) != -2; n++) {}
        std::fclose(fp);
    }
    return 0;
}
