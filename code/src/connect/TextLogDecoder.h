/*
 * The text-log side of a serial or TCP-client worker: every received byte
 * goes through the library's line assembler (inputsol); a completed line
 * that decodes into one of the forwarded solution messages is handed to
 * the caller.
 */
#ifndef TEXTLOGDECODER_H
#define TEXTLOGDECODER_H

#include <QByteArray>
#include <functional>

#include "vazovo/vazovo.h"

class TextLogDecoder
{
public:
    TextLogDecoder();
    ~TextLogDecoder();
    TextLogDecoder(const TextLogDecoder &) = delete;
    TextLogDecoder &operator=(const TextLogDecoder &) = delete;

    /* Feeds the bytes in order; calls found(id, sol) for every decoded line
     * whose id isSolutionMessage accepts. */
    void feed(const QByteArray &bytes, const std::function<void(int, const sol_t &)> &found);

private:
    solbuffer_t m_solBuf;
    solopts_t m_opts;
    sol_t m_sol;
};

#endif
