// The SSH-2 framers: the binary packet protocol with encryption, MAC and
// compression, and the bare framer of connection sharing; and which bytes
// of a packet the packet log hides.
#pragma once

#include <cstdint>

#include "runtime/logging.h"
#include "ssh/layer.h"

struct cipher_desc;
struct mac_desc;
struct compression_desc;

// The largest packet-length field accepted.
constexpr uint32_t SSH2_MAX_PACKET_LEN = 36864;
// The payload limit of the bare framer.
constexpr uint32_t SSH2_BARE_MAX_PAYLOAD = 16384;

PacketFramer *ssh2_bpp_new(LogState *logctx, RekeyDataCounters *stats, bool is_server);
void ssh2_bpp_new_outgoing_crypto(PacketFramer *bpp, const cipher_desc *cipher,
                                  const void *ckey, const void *iv, const mac_desc *mac,
                                  bool etm_mode, const void *mac_key,
                                  const compression_desc *compression, bool delayed_compression,
                                  bool reset_sequence_number);
void ssh2_bpp_new_incoming_crypto(PacketFramer *bpp, const cipher_desc *cipher,
                                  const void *ckey, const void *iv, const mac_desc *mac,
                                  bool etm_mode, const void *mac_key,
                                  const compression_desc *compression, bool delayed_compression,
                                  bool reset_sequence_number);
bool ssh2_bpp_rekey_inadvisable(PacketFramer *bpp);

PacketFramer *ssh2_bare_bpp_new(LogState *logctx);

// Fills blanks (at most MAX_BLANKS) for logging one packet; returns how many.
constexpr int MAX_BLANKS = 4;
int ssh2_censor_packet(const PacketLogSettings *pls, int type, bool sender_is_client,
                       ptrlen pkt, logblank_t *blanks);

// The packet being read is given the input state's printable name.
const char *ssh2_bpp_input_state_name(PacketFramer *bpp);

// Shared by the two SSH-2 framers.
// The raw input has ended. Ready once the layers have seen every packet
// (until then the framer is woken again when its queue drains); the report
// then ends the connection, quietly when this side expected the close.
bool ssh2_bpp_input_eof_ready(PacketFramer *bpp);
void ssh2_bpp_report_input_eof(PacketFramer *bpp);
void ssh2_bpp_log_incoming(PacketFramer *bpp, RxPacket *pkt, ptrlen body);
void ssh2_bpp_log_outgoing(PacketFramer *bpp, TxPacket *pkt, unsigned long seq);
