/*
 * Text-log decoding of received bytes.
 */
#include "connect/TextLogDecoder.h"

#include "shell/AppHelpers.h"

#include <cstring>

TextLogDecoder::TextLogDecoder()
{
    std::memset(&m_solBuf, 0, sizeof(m_solBuf));
    initsolbuf(&m_solBuf, 0, 0);
    m_opts = solopts_default;
    std::memset(&m_sol, 0, sizeof(m_sol));
}

TextLogDecoder::~TextLogDecoder()
{
    freesolbuf(&m_solBuf);
}

void TextLogDecoder::feed(const QByteArray &bytes,
                          const std::function<void(int, const sol_t &)> &found)
{
    const epochtime_t none = { 0, 0.0 };
    const uint8 *p = reinterpret_cast<const uint8 *>(bytes.constData());
    const int n = bytes.size();
    for (int i = 0; i < n; ++i) {
        // inputsol writes the record only when a line completes (apart from
        // seeding its time from the buffer), so clearing it after every
        // completed line gives each line the same all-zero start as clearing
        // it before every byte would, without 9 KB of zeroing per byte.
        const int id = inputsol(p[i], none, none, 0.0, 0, &m_opts, &m_solBuf, &m_sol);
        if (m_solBuf.line_len != 0) continue;
        if (isSolutionMessage(id)) found(id, m_sol);
        std::memset(&m_sol, 0, sizeof(m_sol));
    }
}
