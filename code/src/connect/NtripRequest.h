/*
 * NTRIP 1.0 client request (RTCM 10410.0, Networked Transport of RTCM via
 * Internet Protocol, with HTTP/1.0 basic authorisation of RFC 7617) and the
 * Base64 encoding of RFC 4648 that the authorisation line needs.
 */
#ifndef NTRIPREQUEST_H
#define NTRIPREQUEST_H

#include <QByteArray>
#include <cstddef>

/* Longest user name and password a request accepts (bytes, without the
 * terminating zero). */
constexpr int kNtripMaxUser = 128;
constexpr int kNtripMaxPassword = 256;
/* Longest mount point (bytes). Casters use short names; the bound keeps the
 * request of a known size. */
constexpr int kNtripMaxMount = 256;

/* Bytes needed for the request of these texts, terminating zero included;
 * 0 when buildNtripRequest would reject them. */
size_t ntripRequestSize(const char *user, const char *password, const char *mountPoint);

/* Writes "GET /<mount> HTTP/1.0\r\nUser-Agent: NTRIP marlite\r\n
 * Authorization: Basic <base64 of user:password>\r\n\r\n" and a zero byte into
 * out, which holds outSize bytes. Returns 1 when written; 0 when the user
 * name or password is too long, the mount point is too long or holds a
 * control character (it would break the request line), or out is too small:
 * then out is not written. */
int buildNtripRequest(const char *user, const char *password, const char *mountPoint, char *out,
                      size_t outSize);

/* Standard Base64 with "=" padding and a zero byte after it; out must hold
 * 4 * ceil(len / 3) + 1 bytes. Returns the characters written (0 for len 0
 * or less, with out set to the empty text). */
int encodeBase64(char *out, const unsigned char *data, int len);

/* The text with the credentials of every "Authorization: Basic" line
 * replaced by "****": the form in which a request may be logged. */
QByteArray maskNtripAuthorization(const QByteArray &text);

#endif
