/*
 * NTRIP 1.0 client request: the request line for a mount point, the agent
 * line and the HTTP basic authorisation (RFC 7617) whose credentials are
 * Base64-encoded as RFC 4648 section 4 says.
 */
#include "connect/NtripRequest.h"

#include "vazovo/vazovo.h"

#include <cstdio>
#include <cstring>

namespace
{

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

const char kRequestFormat[] =
    "GET /%s HTTP/1.0\r\nUser-Agent: NTRIP marlite\r\nAuthorization: Basic %s\r\n\r\n";

/* Credentials text "user:password" and its encoding, sized for the longest
 * accepted user name and password. */
constexpr int kCredentialsSize = kNtripMaxUser + 1 + kNtripMaxPassword + 1;
constexpr int kEncodedSize = 4 * ((kCredentialsSize - 1 + 2) / 3) + 1;

/* Length of a text, or -1 when it is longer than limit (read at most
 * limit + 1 bytes). */
long boundedLength(const char *text, int limit)
{
    const void *end = memchr(text, '\0', static_cast<size_t>(limit) + 1);
    return end ? static_cast<const char *>(end) - text : -1;
}

bool mountPointUsable(const char *mountPoint, long length)
{
    for (long i = 0; i < length; i++) {
        const unsigned char c = static_cast<unsigned char>(mountPoint[i]);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

size_t encodedLength(size_t n)
{
    return 4 * ((n + 2) / 3);
}

} // namespace

int encodeBase64(char *out, const unsigned char *data, int len)
{
    if (len <= 0) {
        out[0] = '\0';
        return 0;
    }
    int n = 0;
    for (int i = 0; i < len; i += 3) {
        const int left = len - i;
        const unsigned b0 = data[i];
        const unsigned b1 = left > 1 ? data[i + 1] : 0u;
        const unsigned b2 = left > 2 ? data[i + 2] : 0u;
        const unsigned group = (b0 << 16) | (b1 << 8) | b2;
        out[n++] = kBase64Alphabet[(group >> 18) & 0x3F];
        out[n++] = kBase64Alphabet[(group >> 12) & 0x3F];
        out[n++] = left > 1 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=';
        out[n++] = left > 2 ? kBase64Alphabet[group & 0x3F] : '=';
    }
    out[n] = '\0';
    return n;
}

size_t ntripRequestSize(const char *user, const char *password, const char *mountPoint)
{
    const long userLength = boundedLength(user, kNtripMaxUser);
    const long passwordLength = boundedLength(password, kNtripMaxPassword);
    const long mountLength = boundedLength(mountPoint, kNtripMaxMount);
    if (userLength < 0 || passwordLength < 0 || mountLength < 0 ||
        !mountPointUsable(mountPoint, mountLength))
        return 0;
    // The format's two "%s" are replaced; its other characters stay.
    const size_t fixed = sizeof(kRequestFormat) - 1 - 4;
    return fixed + static_cast<size_t>(mountLength) +
           encodedLength(static_cast<size_t>(userLength + 1 + passwordLength)) + 1;
}

int buildNtripRequest(const char *user, const char *password, const char *mountPoint, char *out,
                      size_t outSize)
{
    const long userLength = boundedLength(user, kNtripMaxUser);
    const long passwordLength = boundedLength(password, kNtripMaxPassword);
    if (userLength < 0 || passwordLength < 0) {
        // The line names which text was too long, never the password itself.
        TavLog(2, "[NTRIP][CLIENT]:%.*s;password:%d;", kNtripMaxUser, user,
               passwordLength < 0 ? 1 : 0);
        return 0;
    }
    const size_t needed = ntripRequestSize(user, password, mountPoint);
    if (needed == 0 || outSize < needed) return 0;

    char credentials[kCredentialsSize] = { 0 };
    char encoded[kEncodedSize] = { 0 };
    std::snprintf(credentials, sizeof(credentials), "%s:%s", user, password);
    encodeBase64(encoded, reinterpret_cast<const unsigned char *>(credentials),
                 static_cast<int>(userLength + 1 + passwordLength));
    std::snprintf(out, outSize, kRequestFormat, mountPoint, encoded);
    // The credentials do not stay on the stack after the call.
    volatile char *wipe = credentials;
    for (size_t i = 0; i < sizeof(credentials); i++) wipe[i] = 0;
    return 1;
}

QByteArray maskNtripAuthorization(const QByteArray &text)
{
    static const QByteArray key("Authorization: Basic ");
    QByteArray masked = text;
    int from = 0;
    for (;;) {
        const int at = masked.indexOf(key, from);
        if (at < 0) break;
        const int start = at + key.size();
        int end = masked.indexOf('\r', start);
        const int lf = masked.indexOf('\n', start);
        if (end < 0 || (lf >= 0 && lf < end)) end = lf;
        if (end < 0) end = masked.size();
        masked.replace(start, end - start, "****");
        from = start + 4;
    }
    return masked;
}
