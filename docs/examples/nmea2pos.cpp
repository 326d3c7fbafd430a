// nmea2pos: turns an NMEA log (GGA with RMC or ZDA for the date) into a solution file
// that Marlite's plot window draws.   usage: nmea2pos board.nmea board.pos
#include "vazovo/vazovo.h"
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    FILE *in = argc == 3 ? fopen(argv[1], "rb") : nullptr;
    FILE *out = in ? fopen(argv[2], "w") : nullptr;
    if (!out) { fprintf(stderr, "usage: nmea2pos in.nmea out.pos\n"); return 1; }
    auto buf = std::make_unique<solbuffer_t>();      // line assembler, zero-filled
    auto sol = std::make_unique<sol_t>();
    epochtime_t any = {};                            // no time window
    outsolhead(out, &solopts_default);
    int n = 0;
    for (int c; (c = fgetc(in)) != EOF;)
        if (inputsol((uint8)c, any, any, 0, 0, &solopts_default, buf.get(), sol.get()) == 218 &&
            sol->time.time != 0)                     // GGA once a date is known
            n += outsol(out, sol.get(), nullptr, &solopts_default) > 0;
    fclose(in);
    fclose(out);
    printf("%d positions\n", n);
    return n > 0 ? 0 : 2;
}
