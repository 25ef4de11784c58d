// Local channel numbers: the lowest unused one from 256 upwards.
#pragma once

struct tree234;

constexpr unsigned CHANNEL_ID_BASE = 256;

// `channels` is sorted by local number; localid_of reads an element's.
unsigned alloc_channel_id_general(tree234 *channels, unsigned (*localid_of)(void *));

// The same for channels held in a map keyed by local number.
template <typename Map> unsigned alloc_channel_id(const Map &channels) {
    unsigned id = CHANNEL_ID_BASE;
    for (auto it = channels.lower_bound(CHANNEL_ID_BASE); it != channels.end() && it->first == id;
         ++it)
        id++;
    return id;
}
