// MD5 digests (Md5Hasher, Md5Digest, md5, to_lower_hex): the platform's one
// hasher, platform/digest.h, which declares them with the SHA-256 ones. For
// the sources that hash MD5 alone.
#pragma once

#include "platform/digest.h"
