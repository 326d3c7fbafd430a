/* Decodes one text line as a connection worker does, for the view tests. */
#ifndef MARLITE_TEST_SOLUTION_LINE_H
#define MARLITE_TEST_SOLUTION_LINE_H

#include "vazovo/vazovo.h"

#include <QByteArray>

#include <cstring>
#include <memory>

namespace viewtest
{

using Record = std::unique_ptr<sol_t>;

/* the record of the first complete line; *id its result (0 when none) */
inline Record decodeLine(const QByteArray &line, int *id)
{
    Record sol(new sol_t());
    std::unique_ptr<solbuffer_t> buf(new solbuffer_t());
    initsolbuf(buf.get(), 0, 0);
    *id = 0;
    for (char c : line) {
        std::memset(sol.get(), 0, sizeof(sol_t));
        const int r = inputsol(static_cast<uint8>(c), epochtime_t{ 0, 0 }, epochtime_t{ 0, 0 }, 0.0,
                               0, &solopts_default, buf.get(), sol.get());
        if (r > 0) {
            *id = r;
            break;
        }
    }
    freesolbuf(buf.get());
    return sol;
}

} // namespace viewtest

#endif
