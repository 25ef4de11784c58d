// CRC-32 over the reflected polynomial 0xEDB88320, computed without a
// table so that neither time nor memory access depends on the data.
#pragma once

#include <cstddef>
#include <cstdint>

// Feeds bytes into a running CRC, with no conditioning at either end.
uint32_t crc32_update(uint32_t crc, const void *data, size_t len);
// The SSH-1 packet check: from 0, no final inversion.
uint32_t crc32_ssh1(const void *data, size_t len);
// The RFC 1662 (zlib) form: from all ones, inverted at the end.
uint32_t crc32_rfc1662(const void *data, size_t len);
