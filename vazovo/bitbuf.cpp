/*
 * Bounds-checked bit fields in byte buffers.
 *
 * Every operation is told the length (or capacity) of its buffer in bits and
 * refuses a field that would run past it. Bit order is network order: bit
 * position p is bit 7 - (p mod 8) of byte p / 8. Sign-magnitude fields carry
 * the sign in their first bit, as the BeiDou and NavIC navigation messages
 * and several receiver formats use them.
 */
#include "vazovo/vazovo.h"

#include <cstring>

namespace
{

/* Field [pos, pos + n) inside a buffer of len bits; 64-bit so that large
 * positions cannot wrap. */
inline bool fits(int len, int pos, int n)
{
    return (int64)pos + (int64)n <= (int64)len;
}

/* Appends the low n bits (0 to width) of value. With sign 0 or 1 the field
 * is sign-magnitude and its first bit is the sign; -1 appends it as it is. */
int append_field(uint8 *buf, int len, int cap, uint64 value, int n, int width, int sign)
{
    if (n > width || n < 0 || !fits(cap, len, n)) {
        return BITBUF_ETOOWIDE;
    }
    if (n == 0) {
        return BITBUF_OK;
    }
    const uint64 top = 0x8000000000000000ull;
    uint64 t = value << (64 - n);
    if (sign >= 0) {
        t = sign ? (t | top) : (t & ~top);
    }
    uint8 tmp[8];
    putbe64(tmp, t);
    return bitfieldappend(buf, len, cap, tmp, n);
}

/* Width and range of a 64-bit read: BITBUF_OK when it may go ahead. */
int check64(int datalen, int pos, int n)
{
    if (n < 0 || n > 64) {
        return BITBUF_ETOOWIDE;
    }
    if (pos < 0 || !fits(datalen, pos, n)) {
        return BITBUF_ERANGE;
    }
    return BITBUF_OK;
}

} // namespace

int bitsforbytes(int n)
{
    if (n <= 0) {
        return 0;
    }
    return n / 8 + (n % 8 != 0);
}

void bitposition(int pos, int *byte, int *bit)
{
    int by = pos >= 0 ? pos / 8 : -1;
    int bi = pos % 8;
    if (byte) {
        *byte = by;
    }
    if (bit) {
        *bit = bi;
    }
}

int bitfieldgetu(int *out, const uint8 *data, int datalen, int pos, int n)
{
    if (!out) {
        return BITBUF_EARG;
    }
    *out = 0;
    if (n > 32 || n < 0) {
        return BITBUF_ETOOWIDE;
    }
    if (pos < 0 || !fits(datalen, pos, n)) {
        return BITBUF_ERANGE;
    }
    if (n == 0) {
        return BITBUF_OK;
    }
    int b0, s0, b1, s1;
    bitposition(pos, &b0, &s0);
    bitposition(pos + n - 1, &b1, &s1);
    /* At most five bytes: gather them, then drop the bits after the field
     * and the bits before it. */
    uint64 acc = 0;
    for (int b = b0; b <= b1; b++) {
        acc = (acc << 8) | data[b];
    }
    acc >>= (7 - s1);
    uint64 mask = (n == 32) ? 0xFFFFFFFFull : ((1ull << n) - 1);
    *out = (int)(uint32)(acc & mask);
    return BITBUF_OK;
}

int bitfieldgets(int *out, const uint8 *data, int datalen, int pos, int n)
{
    int ret = bitfieldgetu(out, data, datalen, pos, n);
    if (ret != BITBUF_OK) {
        return ret;
    }
    uint32 u = (uint32)*out;
    if (n > 0 && n < 32 && (u & (1u << (n - 1)))) {
        *out = (int)(u | (~0u << n));
    }
    return BITBUF_OK;
}

int bitfieldgetsm(int *out, const uint8 *data, int datalen, int pos, int n)
{
    int ret = bitfieldgetu(out, data, datalen, pos, n);
    if (ret != BITBUF_OK) {
        return ret;
    }
    uint32 u = (uint32)*out;
    if (n > 0 && (u & (1u << (n - 1)))) {
        uint32 mag = u & ((1u << (n - 1)) - 1u);
        *out = -(int)mag;
    }
    return BITBUF_OK;
}

int bitfieldgetu64(uint64 *out, const uint8 *data, int datalen, int pos, int n)
{
    if (!out) {
        return BITBUF_EARG;
    }
    *out = 0;
    int ret = check64(datalen, pos, n);
    if (ret != BITBUF_OK) {
        return ret;
    }
    int hi = 0, lo = 0;
    if (n <= 32) {
        ret = bitfieldgetu(&lo, data, datalen, pos, n);
        *out = (uint32)lo;
        return ret;
    }
    if ((ret = bitfieldgetu(&hi, data, datalen, pos, n - 32)) != BITBUF_OK ||
        (ret = bitfieldgetu(&lo, data, datalen, pos + n - 32, 32)) != BITBUF_OK) {
        return ret;
    }
    *out = ((uint64)(uint32)hi << 32) | (uint32)lo;
    return BITBUF_OK;
}

int bitfieldgetsm64(int64 *out, const uint8 *data, int datalen, int pos, int n)
{
    if (!out) {
        return BITBUF_EARG;
    }
    *out = 0;
    int ret = check64(datalen, pos, n);
    if (ret != BITBUF_OK) {
        return ret;
    }
    int v = 0;
    if (n <= 32) {
        ret = bitfieldgetsm(&v, data, datalen, pos, n);
        *out = v;
        return ret;
    }
    int sign = 0, hi = 0, lo = 0;
    if ((ret = bitfieldgetu(&sign, data, datalen, pos, 1)) != BITBUF_OK ||
        (ret = bitfieldgetu(&hi, data, datalen, pos + 1, n - 33)) != BITBUF_OK ||
        (ret = bitfieldgetu(&lo, data, datalen, pos + n - 32, 32)) != BITBUF_OK) {
        return ret;
    }
    int64 mag = (int64)(((uint64)(uint32)hi << 32) | (uint32)lo);
    *out = sign ? -mag : mag;
    return BITBUF_OK;
}

int bitfieldextract(uint8 *dst, int dstcap, const uint8 *data, int datalen, int pos, int n)
{
    if (n == 0) {
        return BITBUF_OK;
    }
    if (n < 0) {
        return BITBUF_ETOOWIDE;
    }
    if (!dst || pos < 0 || dstcap < n || !fits(datalen, pos, n)) {
        return BITBUF_ERANGE;
    }
    int k = bitsforbytes(n);
    int d = n % 8 ? n % 8 : 8;
    int v = 0, ret;
    for (int i = 0; i < k - 1; i++) {
        if ((ret = bitfieldgetu(&v, data, datalen, pos + 8 * i, 8)) != BITBUF_OK) {
            return ret;
        }
        dst[i] = (uint8)v;
    }
    if ((ret = bitfieldgetu(&v, data, datalen, pos + 8 * (k - 1), d)) != BITBUF_OK) {
        return ret;
    }
    dst[k - 1] = (uint8)(v << (8 - d));
    return BITBUF_OK;
}

int bitfieldappend(uint8 *buf, int len, int cap, const uint8 *src, int n)
{
    if (n < 0 || !fits(cap, len, n)) {
        return BITBUF_ETOOWIDE;
    }
    if (len < 0) {
        return BITBUF_ERANGE;
    }
    if (n == 0) {
        return BITBUF_OK;
    }
    int p = bitsforbytes(len);
    int b = len % 8 ? len % 8 : 8;
    int c = 8 - b; /* free bits at the end of byte p - 1 */
    if (n > c) {
        int ret = bitfieldextract(buf + p, n - c, src, n, c, n - c);
        if (ret != BITBUF_OK) {
            return ret;
        }
    }
    if (c > 0) {
        /* Only the field's own bits of src[0] go in: the free bits after a
         * short field stay 0, as for every appended byte. */
        uint8 keep = (uint8)(0xFFu << c);
        uint8 fill = (uint8)(src[0] >> b);
        if (n < c) {
            fill &= (uint8)(0xFFu << (c - n));
        }
        buf[p - 1] = (uint8)((buf[p - 1] & keep) | (fill & (uint8)~keep));
    }
    return BITBUF_OK;
}

int bitfieldcopy(uint8 *dst, int dstpos, int dstcap, const uint8 *src, int srcpos, int n)
{
    if (!fits(dstcap, dstpos, n)) {
        return BITBUF_ETOOWIDE;
    }
    if (n <= 0) {
        return BITBUF_OK;
    }
    if (dstpos < 0 || srcpos < 0) {
        return BITBUF_ERANGE;
    }
    int lastbyte, e;
    bitposition(dstpos + n - 1, &lastbyte, &e);
    uint8 remembered = dst[lastbyte];

    int sb, si;
    bitposition(srcpos, &sb, &si);
    uint8 first = (uint8)(src[sb] << si);
    int f = 8 - si < n ? 8 - si : n;
    int ret = bitfieldappend(dst, dstpos, dstcap, &first, f);
    if (ret != BITBUF_OK) {
        return ret;
    }
    if (n > f) {
        ret = bitfieldappend(dst, dstpos + f, dstcap, src + sb + 1, n - f);
        if (ret != BITBUF_OK) {
            return ret;
        }
    }
    /* Appending zeroes the rest of the last byte: put back what was there. */
    uint8 mask = (uint8)(0xFFu >> (e + 1));
    dst[lastbyte] = (uint8)((dst[lastbyte] & (uint8)~mask) | (remembered & mask));
    return BITBUF_OK;
}

void putbe32(uint8 *out, uint32 value)
{
    for (int i = 0; i < 4; i++) {
        out[i] = (uint8)(value >> (24 - 8 * i));
    }
}

void putbe64(uint8 *out, uint64 value)
{
    for (int i = 0; i < 8; i++) {
        out[i] = (uint8)(value >> (56 - 8 * i));
    }
}

int bitfieldputu(uint8 *buf, int pos, int cap, uint32 value, int n)
{
    if (n > 32 || n < 0 || !fits(cap, pos, n)) {
        return BITBUF_ETOOWIDE;
    }
    if (n == 0) {
        return BITBUF_OK;
    }
    uint8 tmp[4];
    putbe32(tmp, value << (32 - n));
    return bitfieldcopy(buf, pos, cap, tmp, 0, n);
}

int bitfieldappendu(uint8 *buf, int len, int cap, uint32 value, int n)
{
    return append_field(buf, len, cap, value, n, 32, -1);
}

int bitfieldappends(uint8 *buf, int len, int cap, int32 value, int n)
{
    return bitfieldappendu(buf, len, cap, (uint32)value, n);
}

int bitfieldappendsm(uint8 *buf, int len, int cap, int32 value, int n)
{
    /* Negate in unsigned arithmetic: INT32_MIN has no positive int. */
    uint32 mag = value < 0 ? 0u - (uint32)value : (uint32)value;
    return append_field(buf, len, cap, mag, n, 32, value < 0);
}

int bitfieldappendu64(uint8 *buf, int len, int cap, uint64 value, int n)
{
    return append_field(buf, len, cap, value, n, 64, -1);
}

int bitfieldappendsm64(uint8 *buf, int len, int cap, int64 value, int n)
{
    uint64 mag = value < 0 ? 0ull - (uint64)value : (uint64)value;
    return append_field(buf, len, cap, mag, n, 64, value < 0);
}

int bitfieldmerge(int *out, int hi, int nhi, int lo, int nlo)
{
    if (!out || nhi <= 0 || nlo <= 0 || nhi + nlo > 32) {
        return BITBUF_EARG;
    }
    uint32 h = (uint32)hi & ((1u << nhi) - 1u);
    *out = (int)((uint32)lo | (h << nlo));
    return BITBUF_OK;
}

int bitfieldmerges(int *out, int hi, int nhi, int lo, int nlo)
{
    int ret = bitfieldmerge(out, hi, nhi, lo, nlo);
    if (ret != BITBUF_OK) {
        return ret;
    }
    int n = nhi + nlo;
    uint32 u = (uint32)*out;
    if (n < 32 && (u & (1u << (n - 1)))) {
        *out = (int)(u | (~0u << n));
    }
    return BITBUF_OK;
}
