#pragma once
// Reading the service's date and time texts into CX_TIMESTAMP records.

#include "caldrix/core/caldrix_core.h"

#include <cstdint>

/// The service's text of a DATE (days), TIME (seconds since midnight), TIMESTAMP_NTZ/LTZ
/// (epoch seconds) or TIMESTAMP_TZ (epoch seconds, a blank, the offset in minutes plus 1440),
/// each with an optional fraction. TIMESTAMP_TZ reads as the wall clock at its own offset, the
/// UTC types as UTC, TIMESTAMP_LTZ as the wall clock in `zone` (a zone file name; null or empty:
/// the process's zone), with that zone's offset kept in the record.
/// 0, CX_RC_NULL_ARGUMENT for a null record, CX_RC_ERROR for a text or type it cannot read.
int cx_timestamp_from_epoch_text(CX_TIMESTAMP* ts, const char* text, const char* zone, int64_t scale, int type);
/// Wall-clock nanoseconds since the epoch of the record read as UTC (what a bound
/// TIMESTAMP_NTZ carries); false when it does not fit 64 bits.
bool cx_timestamp_wall_nanoseconds(const CX_TIMESTAMP* ts, int64_t* nanoseconds);
bool cx_timestamp_is_temporal_type(int type);
