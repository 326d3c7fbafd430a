/*
 * Compressed and archived input files: gzip (.z .Z .gz .GZ .zip .ZIP), tar
 * archives and Hatanaka-compressed RINEX observations (crx2rnx) unpacked into
 * a private temporary folder.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_UNCOMPRESS_H
#define VAZOVO_UNCOMPRESS_H

/* Unpacks file when its name asks for it. uncfile holds 1024 bytes.
 *  0: nothing to unpack (no or another extension); read file itself.
 *  1: the plain file (for a tar archive, the name extracted) is in uncfile,
 *     inside a private folder made for this call; release it with
 *     rtk_uncompress_remove when done. The input file is never touched.
 * -1: an outside program failed or is missing; nothing is left behind.
 * Stages: gzip, then either tar (".tar") or Hatanaka (a four-character
 * extension whose last letter is 'd'/'D' becomes 'o'/'O'), so
 * "site0010.21d.Z" ends as "site0010.21o". */
int rtk_uncompress(const char *file, char *uncfile);

/* The same; on -1 msg (msgsize bytes, may be null) says which program failed
 * and why, e.g. "crx2rnx: program not found". */
int rtk_uncompress_msg(const char *file, char *uncfile, char *msg, int msgsize);

/* Removes a plain file that rtk_uncompress made, with its private folder.
 * Paths outside such a folder are left alone. */
void rtk_uncompress_remove(const char *uncfile);

#endif /* VAZOVO_UNCOMPRESS_H */
