// Viterbi decoder and navigation-bit frame decoding, on symbols that the
// test builds (navsym_util.h) from subframes, strings and pages that the
// test-side encoder makes of real RINEX records.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "navbits_encoder.h"
#include "navsym_util.h"
#include "navtest_util.h"
#include "vazovo/vazovo.h"

namespace
{

using namespace navsym;
using navbits::get_bits;
using navbits::put_bits;

// Each block is n random bits followed by six zero bits that flush the encoder, so vit_update is
// fed n + 6 steps. Up to three symbol errors are spread evenly through the stream.
TEST(Viterbi, DecodesBlocksWithSymbolErrors)
{
    std::mt19937 rng(7);
    for (int n : { 114, 286, 10000 }) {
        for (int errors = 0; errors <= 3; errors++) {
            Bits data = random_bits(rng, n);
            Bits withtail = data;
            withtail.insert(withtail.end(), 6, 0);
            Bits sym = conv_encode(withtail, false);
            /* errors far enough apart for the free distance of the code */
            for (int e = 0; e < errors; e++) {
                // For n = 114 the stream has 240 symbols, and three errors land at 60, 120 and
                // 180.
                size_t at = (size_t)((e + 1) * (sym.size() / (errors + 1)));
                sym[at] ^= 1;
            }
            vitdecoder_t *v = vit_new(n);
            ASSERT_NE(v, nullptr);
            std::vector<uint8_t> s = soft(sym);
            ASSERT_EQ(vit_update(v, s.data(), n + 6), 0);
            // One byte beyond (n + 7) / 8 is allocated because chainback also writes the six tail
            // bits after the n data bits. The end-state check in StatesAndLimits reads them.
            std::vector<uint8_t> out((size_t)(n + 7) / 8 + 1, 0);
            ASSERT_EQ(vit_chainback(v, out.data(), n, 0), 0);
            EXPECT_EQ(unpack(out.data(), n), data) << n << " bits, " << errors << " errors";
            vit_delete(v);
        }
    }
}

TEST(Viterbi, StatesAndLimits)
{
    std::mt19937 rng(11);
    Bits data = random_bits(rng, 114);
    Bits withtail = data;
    withtail.insert(withtail.end(), 6, 0);
    std::vector<uint8_t> s = soft(conv_encode(withtail, false));
    vitdecoder_t *v = vit_new(114);
    /* start state 70 is state 6: a block from state 0 still decodes, the
     * start metric difference being small against a clean block */
    EXPECT_EQ(vit_init(v, 70), 0);
    // vit_new(114) sized the decision store for 114 + 6 = 120 steps, which is all this block
    // needs.
    vit_update(v, s.data(), 120);
    uint8_t out[15];
    vit_chainback(v, out, 114, 0);
    EXPECT_EQ(unpack(out, 114), data);
    EXPECT_EQ(out[14] & 0x3F, 0); /* the end state in the low 6 bits */
    /* a block that starts in state 6 decodes from start state 70 */
    {
        Bits pre = { 0, 0, 0, 1, 1, 0 }; /* leaves the encoder in state 6 */
        Bits all = pre;
        all.insert(all.end(), withtail.begin(), withtail.end());
        Bits sym = conv_encode(all, false);
        // The 12 symbols of the six prefix bits are dropped, so the stream starts with the encoder
        // in state 6 and the decoder must start there too.
        std::vector<uint8_t> s2 = soft(Bits(sym.begin() + 12, sym.end()));
        vit_init(v, 70);
        vit_update(v, s2.data(), 120);
        uint8_t o2[15];
        vit_chainback(v, o2, 114, 0);
        EXPECT_EQ(unpack(o2, 114), data);
    }
    /* the decision store is not passed */
    vit_init(v, 0);
    // With a 120-step store, 121 steps at once are refused, 120 fill it, and one more step after
    // that is refused. Asking chainback for 115 bits of a 114-bit decoder also fails.
    EXPECT_EQ(vit_update(v, s.data(), 121), -1);
    EXPECT_EQ(vit_update(v, s.data(), 120), 0);
    EXPECT_EQ(vit_update(v, s.data(), 1), -1);
    EXPECT_EQ(vit_chainback(v, out, 115, 0), -1);
    vit_delete(v);
    // Every call refuses a null decoder with −1, and vit_delete accepts null.
    EXPECT_EQ(vit_init(nullptr, 0), -1);
    EXPECT_EQ(vit_update(nullptr, s.data(), 1), -1);
    EXPECT_EQ(vit_chainback(nullptr, out, 8, 0), -1);
    vit_delete(nullptr);
}

TEST(Viterbi, CodedBlocksOfTypes27And28)
{
    std::mt19937 rng(29);
    /* a record of frame type ft with extra and coded symbol counts */
    auto rec = [](int ft, int extra, int coded) {
        std::vector<uint8_t> r(52, 0);
        r[7] = (uint8_t)ft;
        r[9] = (uint8_t)(int8_t)extra;
        r[10] = (uint8_t)(coded & 0xFF);
        r[11] = (uint8_t)((coded >> 8) & 0xFF);
        return r;
    };
    /* bipolar symbol bytes: +1 a 0 bit; a 1 bit as -1 or any other value */
    auto bipolar = [](const Bits &sym) {
        std::vector<uint8_t> b;
        for (size_t i = 0; i < sym.size(); i++)
            b.push_back(sym[i] ? (uint8_t)(i % 3 == 0 ? 0x00 : i % 3 == 1 ? 0xFF : 0x02) : 1);
        return b;
    };
    for (int n : { 750, 120 }) {
        Bits data = random_bits(rng, n);
        Bits withtail = data;
        withtail.insert(withtail.end(), 6, 0);
        Bits sym = conv_encode(withtail, false);
        // Three flips go in at a quarter, a half and three quarters of the stream.
        for (int e = 1; e <= 3; e++) sym[(size_t)e * sym.size() / 4] ^= 1;
        std::vector<uint8_t> syms = bipolar(sym);
        for (int ft : { 27, 28 }) {
            std::vector<uint8_t> out((size_t)(n + 7) / 8, 0);
            // The 12 extra symbols carry the six tail steps at two symbols each, and 2n coded
            // symbols carry the data. Both frame types must decode the block the same way.
            std::vector<uint8_t> r = rec(ft, 12, 2 * n);
            ASSERT_EQ(DecodeConvBits(r.data(), syms.data(), (int)syms.size(), out.data(),
                                     (int)out.size()),
                      0)
                << n << " bits, type " << ft;
            EXPECT_EQ(unpack(out.data(), n), data) << n << " bits, type " << ft;
        }
    }
    /* counts and buffers that do not fit, other frame types */
    std::vector<uint8_t> syms(1512, 1), out(94, 0xAA);
    struct Refused {
        int ft, extra, coded, nsyms, outlen, result;
    } cases[] = {
        { 27, 12, 1500, 1512, 94, 0 },  /* the largest block: 750 bits */
        { 27, 12, 1500, 1511, 94, -1 }, /* one symbol short of the buffer */
        { 27, 12, 1500, 1512, 93, -1 }, /* 750 bits need 94 bytes */
        { 28, 14, 1500, 1512, 94, -1 }, /* beyond 1,512 symbols */
        { 28, 10, 1500, 1512, 94, -1 }, /* the tail steps not fed */
        { 28, -1, 1500, 1512, 94, -1 }, /* negative counts */
        { 28, 12, -2, 1512, 94, -1 },
        { 9, 12, 1500, 1512, 94, 9 }, /* other types come back as they are */
        { 33, 12, 1500, 1512, 94, 33 },
    };
    // Each case starts from the same 0xAA-filled output, so any write shows up.
    for (const Refused &c : cases) {
        std::vector<uint8_t> r = rec(c.ft, c.extra, c.coded);
        std::vector<uint8_t> o = out;
        EXPECT_EQ(DecodeConvBits(r.data(), syms.data(), c.nsyms, o.data(), c.outlen), c.result)
            << c.ft << " " << c.extra << " " << c.coded << " " << c.nsyms << " " << c.outlen;
        // A non-zero result, whether an error or the frame type echoed back, must leave the output
        // untouched.
        if (c.result) {
            EXPECT_EQ(o, out) << "output written for type " << c.ft;
        }
    }
    // A null record is refused.
    EXPECT_EQ(DecodeConvBits(nullptr, syms.data(), 1512, out.data(), 94), -1);
}

/* ---- records of raw symbols ---------------------------------------------- */

TEST(NavBits, GpsSubframesOfRealRecords)
{
    // Each ephemeris becomes three 300-bit subframes. Each decoded word holds a parity-failure
    // flag above bit 29 and the 24 data bits in bits 6 to 29, and the result is the same whether
    // the symbols arrive inverted or not.
    int n = 0;
    for (const navbits::Kepler &k : navtest::read_kepler("brdc1180.21n.slice", 'G')) {
        uint8_t sf[3][30];
        navbits::lnav_ephemeris(k, sf);
        for (int f = 0; f < 3; f++) {
            uint32_t data[10];
            Bits s = lnav_stream(sf[f], data);
            for (bool inv : { false, true }) {
                std::vector<uint8_t> r = record(1, s, inv);
                decodenavbits(r.data(), nullptr);
                for (int w = 0; w < 10; w++) {
                    uint32_t got = word_of(r, w);
                    EXPECT_EQ(got >> 30, 0u) << "parity of word " << w + 1;
                    EXPECT_EQ((got >> 6) & 0xFFFFFF, data[w])
                        << "subframe " << f + 1 << " word " << w + 1;
                }
            }
        }
        n++;
    }
    EXPECT_GT(n, 10);
    /* a flipped data symbol fails the parity of its word only */
    navbits::Kepler k = navtest::read_kepler("brdc1180.21n.slice", 'G')[0];
    uint8_t sf[3][30];
    navbits::lnav_ephemeris(k, sf);
    uint32_t data[10];
    Bits s = lnav_stream(sf[1], data);
    // Symbol 30 × 4 + 7 lies among the data bits of the fifth word, so only word index 4 reports
    // 1.
    s[30 * 4 + 7] ^= 1;
    std::vector<uint8_t> r = record(1, s, false);
    decodenavbits(r.data(), nullptr);
    for (int w = 0; w < 10; w++) EXPECT_EQ(word_of(r, w) >> 30, w == 4 ? 1u : 0u) << w;
}

TEST(NavBits, GlonassStringsOfRealRecords)
{
    int n = 0;
    // Each record gives four 85-bit strings packed MSB first in 11 bytes. After decoding, bit 24
    // of word 0 is set when the string's check passes.
    for (const auto &rec : navtest::read_nav("p1462100.18g.slice")) {
        navbits::Glonass g;
        if (!navbits::glonass_from_rinex(rec, g)) continue;
        uint8_t str[4][11];
        navbits::glo_strings(g, 100, str);
        for (int i = 0; i < 4; i++) {
            for (bool inv : { false, true }) {
                std::vector<uint8_t> r = record(20, glo_chips(str[i]), inv);
                decodenavbits(r.data(), nullptr);
                uint32_t w0 = word_of(r, 0), w1 = word_of(r, 1), w2 = word_of(r, 2);
                EXPECT_TRUE(w0 & (1u << 24)) << "check of string " << i + 1;
                // String bit b, counted from 85 down to 1, is stored at b − 1 across three words.
                // Positions 64 to 84 go in the low 21 bits of word 0, 32 to 63 in word 1 and 0 to
                // 31 in word 2. So b = 85, the MSB of str byte 0, sits at bit 20 of word 0.
                for (int b = 85; b >= 1; b--) {
                    int nb = b - 1;
                    int got = nb >= 64   ? (w0 >> (nb - 64)) & 1
                              : nb >= 32 ? (w1 >> (nb - 32)) & 1
                                         : (w2 >> nb) & 1;
                    int pos = 85 - b;
                    ASSERT_EQ(got, (str[i][pos >> 3] >> (7 - (pos & 7))) & 1)
                        << "string " << i + 1 << " bit " << b;
                }
            }
        }
        /* one wrong data bit fails the check */
        uint8_t bad[11];
        memcpy(bad, str[1], 11);
        // Mask 0x10 of byte 3 is string position 27, which is bit 58 in the 85-to-1 count.
        bad[3] ^= 0x10;
        std::vector<uint8_t> r = record(20, glo_chips(bad), false);
        decodenavbits(r.data(), nullptr);
        EXPECT_FALSE(word_of(r, 0) & (1u << 24));
        n++;
    }
    EXPECT_GT(n, 5);
}

TEST(NavBits, BeidouSubframesOfRealRecords)
{
    // Zero ionosphere coefficients go into the subframes. Type 22 carries the symbols as they are
    // and type 23 carries them inverted.
    double ion[8] = { 0 };
    int n = 0;
    for (const navbits::Kepler &k : navtest::read_kepler("rinnav_BDS_D1_test.14n", 'C')) {
        uint8_t sf[3][38];
        navbits::bds_d1_ephemeris(k, ion, sf);
        for (int f = 0; f < 3; f++) {
            for (int type : { 22, 23 }) {
                std::vector<uint8_t> r = record(type, bds_stream(sf[f]), type == 23);
                decodenavbits(r.data(), nullptr);
                for (int w = 0; w < 10; w++) {
                    uint32_t got = word_of(r, w);
                    // Bits 30 and 31 flag a BCH failure, and the low 30 bits must equal the
                    // subframe bits starting at offset 30 × w.
                    EXPECT_EQ(got >> 30, 0u) << "BCH of word " << w + 1;
                    /* the layout of the words as stored: info 1, info 2,
                     * parity 1, parity 2 (the subframe layout itself) */
                    EXPECT_EQ(got & 0x3FFFFFFF, (uint32_t)get_bits(sf[f], 30 * w, 30));
                }
            }
        }
        /* a wrong information bit in either codeword fails, uncorrected */
        for (int at : { 30 * 3 + 2, 30 * 3 + 3 }) {
            // Subframe bits 92 and 93 lie in word index 3, and flipping either one is left
            // uncorrected and sets that word's failure flag.
            Bits s = bds_stream(sf[0]);
            s[(size_t)at] ^= 1;
            std::vector<uint8_t> r = record(22, s, false);
            decodenavbits(r.data(), nullptr);
            EXPECT_EQ(word_of(r, 3) >> 30, 1u);
        }
        n++;
    }
    EXPECT_GT(n, 0);
    // Bch1511Check returns 1 for a valid 15-bit codeword and 0 otherwise, and the all-zero word
    // counts as valid.
    int bits[15] = { 0 };
    EXPECT_EQ(Bch1511Check(bits), 1);
    bits[10] = 1; /* information value 1: parity 0011 */
    bits[13] = bits[14] = 1;
    EXPECT_EQ(Bch1511Check(bits), 1);
    bits[14] = 0;
    EXPECT_EQ(Bch1511Check(bits), 0);
}

TEST(NavBits, GalileoPagePartsOfRealRecords)
{
    std::mt19937 rng(3);
    int n = 0;
    // Each record gives six 128-bit words, each split into even and odd 120-bit page halves. Every
    // half is sent clean and with three flips at symbols 70, 150 and 230, plain and inverted, and
    // must come back in record bytes 12 to 26.
    for (const navbits::Kepler &k : navtest::read_kepler("ceda2100.18e", 'E')) {
        uint8_t words[6][16];
        navbits::gal_inav_words(k, words);
        for (int t = 0; t < 6; t++) {
            uint8_t even[15], odd[15];
            navbits::gal_inav_page(words[t], even, odd);
            for (const uint8_t *half : { (const uint8_t *)even, (const uint8_t *)odd }) {
                for (int errors = 0; errors <= 3; errors += 3) {
                    Bits s = gal_stream(half, rng);
                    for (int e = 0; e < errors; e++) s[(size_t)(70 + 80 * e)] ^= 1;
                    for (bool inv : { false, true }) {
                        std::vector<uint8_t> r = record(9, s, inv);
                        std::vector<uint8_t> before = r;
                        decodenavbits(r.data(), nullptr);
                        uint8_t expect[15];
                        memcpy(expect, half, 15);
                        // Only the top two bits of the last byte are compared, since 14 × 8 + 2 =
                        // 114 bits of the half are written back.
                        expect[14] &= 0xC0;
                        EXPECT_EQ(0, memcmp(r.data() + 12, expect, 15)) << "word " << t;
                        // Record bytes 27 to 51 must stay exactly as they were before decoding.
                        EXPECT_EQ(0, memcmp(r.data() + 27, before.data() + 27, 25));
                    }
                }
            }
        }
        // Four records are decoded before the loop stops, and the count below confirms it.
        if (++n == 4) break;
    }
    EXPECT_EQ(n, 4);
}

TEST(NavBits, NavicSubframesOfRealRecords)
{
    int n = 0;
    // Each record gives two subframes. The block is built plain, and inverted with a third
    // argument of 3, and decoded into a type-33 record prefilled with 0xAA.
    for (const navbits::Kepler &k :
         navtest::read_kepler("BRD400DLR_S_20230710000_01D_MN.IRNSS.rnx", 'I')) {
        uint8_t sf[2][37];
        navbits::irn_ephemeris(k, sf);
        for (int i = 0; i < 2; i++) {
            for (int inv = 0; inv < 2; inv++) {
                std::vector<uint8_t> blk = navic_block(sf[i], inv, inv ? 3 : 0);
                std::vector<uint8_t> r(52, 0xAA);
                r[7] = 33;
                decodenavbits(r.data(), blk.data());
                // Record bytes 12 to 44 must hold the first 33 bytes of the subframe, bit 31 of
                // word 8 is the CRC-failure flag, and word 9 is cleared.
                EXPECT_EQ(0, memcmp(r.data() + 12, sf[i], 33)) << "subframe " << i + 1;
                EXPECT_EQ(word_of(r, 8) >> 31, 0u) << "CRC";
                EXPECT_EQ(word_of(r, 9), 0u);
            }
        }
        /* a data bit changed under the old CRC sets bit 31 of word 8 */
        uint8_t bad[37];
        memcpy(bad, sf[0], 37);
        bad[10] ^= 0x01;
        std::vector<uint8_t> blk = navic_block(bad, false, 0);
        std::vector<uint8_t> r(52, 0);
        r[7] = 33;
        decodenavbits(r.data(), blk.data());
        EXPECT_EQ(word_of(r, 8) >> 31, 1u);
        /* no sync: ten zero words */
        blk[0] = 0x12;
        std::vector<uint8_t> z(52, 0x55);
        z[7] = 33;
        decodenavbits(z.data(), blk.data());
        for (int w = 0; w < 10; w++) EXPECT_EQ(word_of(z, w), 0u);
        // Three records are decoded, then the loop stops.
        if (++n == 3) break;
    }
    EXPECT_EQ(n, 3);
    /* other frame types come back unchanged */
    std::vector<uint8_t> r(52, 0x5A);
    // A type-28 record with no block passes through decodenavbits with all 52 bytes unchanged.
    r[7] = 28;
    std::vector<uint8_t> before = r;
    decodenavbits(r.data(), nullptr);
    EXPECT_EQ(r, before);
}

} // namespace
