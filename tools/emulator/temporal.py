"""Dates, times and timestamps: the texts SQLite holds, and the numbers the service sends.

Values are kept in SQLite as ISO texts ("2024-01-02", "03:04:05.5", "2024-01-02 03:04:05.5",
with " +01:00" for a TIMESTAMP_TZ); numbers stored in such columns count days (DATE) or seconds
(TIME: since midnight; timestamps: since 1970-01-01 UTC). The session time zone is UTC.
Calendar arithmetic is proleptic Gregorian for any year, so no value falls outside a range of
the standard library.
"""

import datetime
import re

from errors import ServiceError

NANOS = 10 ** 9
DAY_SECONDS = 86400
DAY_NANOS = DAY_SECONDS * NANOS
MAX_OFFSET_MINUTES = 1439
EPOCH = datetime.datetime(1970, 1, 1)
SHORT_ISO_LENGTH = len("2024-01-02 03:04:05.123456")   # up to microseconds, no offset      # the cell text carries offset + 1440, which must stay in 1..2879

TIMESTAMP_TEXT = re.compile(
    r"\s*([+-]?\d{1,6})-(\d{1,2})-(\d{1,2})"
    r"(?:(?:\s+|T)(\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.(\d*))?)?)?"
    r"\s*(Z|[+-]\d{1,2}(?::?\d{2})?)?\s*\Z", re.I)
TIME_TEXT = re.compile(r"\s*(\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.(\d*))?)?\s*\Z")


def not_recognized(kind, value):
    return ServiceError("100040", "22007", "%s '%s' is not recognized" % (kind, value))


def days_from_civil(year, month, day):
    year -= month <= 2
    era = (year if year >= 0 else year - 399) // 400
    year_of_era = year - era * 400
    day_of_year = (153 * (month + (-3 if month > 2 else 9)) + 2) // 5 + day - 1
    day_of_era = year_of_era * 365 + year_of_era // 4 - year_of_era // 100 + day_of_year
    return era * 146097 + day_of_era - 719468


def civil_from_days(days):
    days += 719468
    era = (days if days >= 0 else days - 146096) // 146097
    day_of_era = days - era * 146097
    year_of_era = (day_of_era - day_of_era // 1460 + day_of_era // 36524
                   - day_of_era // 146096) // 365
    day_of_year = day_of_era - (365 * year_of_era + year_of_era // 4 - year_of_era // 100)
    shifted_month = (5 * day_of_year + 2) // 153
    day = day_of_year - (153 * shifted_month + 2) // 5 + 1
    month = shifted_month + (3 if shifted_month < 10 else -9)
    return year_of_era + era * 400 + (month <= 2), month, day


def _days_in_month(year, month):
    if month == 2:
        return 29 if year % 4 == 0 and (year % 100 != 0 or year % 400 == 0) else 28
    return 30 if month in (4, 6, 9, 11) else 31


def _fraction_nanos(digits):
    return int((digits or "")[:9].ljust(9, "0"))


def _clock_nanos(hour, minute, second, fraction):
    if hour > 23 or minute > 59 or second > 59:
        raise ValueError("clock out of range")
    return ((hour * 60 + minute) * 60 + second) * NANOS + _fraction_nanos(fraction)


def _offset_minutes(text):
    if text is None:
        return None
    if text.upper() == "Z":
        return 0
    sign = -1 if text[0] == "-" else 1
    digits = text[1:].replace(":", "")
    hours, minutes = (int(digits[:-2]), int(digits[-2:])) if len(digits) > 2 else (int(digits), 0)
    total = hours * 60 + minutes
    if minutes > 59 or total > MAX_OFFSET_MINUTES:
        raise ValueError("offset out of range")
    return sign * total


def parse_timestamp(text, kind="Timestamp"):
    """(wall-clock nanoseconds since the epoch, offset in minutes or None) of an ISO text."""
    if len(text) <= SHORT_ISO_LENGTH:             # the library's parser is exact this far
        try:
            parsed = datetime.datetime.fromisoformat(text)
        except ValueError:
            parsed = None
        if parsed is not None:
            offset = parsed.utcoffset()
            wall = parsed.replace(tzinfo=None) - EPOCH
            return ((wall.days * DAY_SECONDS + wall.seconds) * NANOS + wall.microseconds * 1000,
                    None if offset is None else int(offset.total_seconds()) // 60)
    match = TIMESTAMP_TEXT.match(text)
    if match:
        year, month, day, hour, minute, second, fraction, offset = match.groups()
        year, month, day = int(year), int(month), int(day)
        try:
            if not 1 <= month <= 12 or not 1 <= day <= _days_in_month(year, month):
                raise ValueError("no such day")
            clock = _clock_nanos(int(hour or 0), int(minute or 0), int(second or 0), fraction)
            return days_from_civil(year, month, day) * DAY_NANOS + clock, _offset_minutes(offset)
        except ValueError:
            pass
    raise not_recognized(kind, text)


def parse_time_of_day(text):
    """Nanoseconds since midnight of a time text, or of the clock part of a timestamp text."""
    match = TIME_TEXT.match(text)
    if match:
        hour, minute, second, fraction = match.groups()
        try:
            return _clock_nanos(int(hour), int(minute), int(second or 0), fraction)
        except ValueError:
            raise not_recognized("Time", text) from None
    wall, _ = parse_timestamp(text, "Time")
    return wall % DAY_NANOS


def number_nanos(value):
    """Nanoseconds of a number of seconds."""
    return value * NANOS if isinstance(value, int) else int(round(value * NANOS))


# --- texts stored in SQLite ---------------------------------------------------------------------

def date_text(days):
    year, month, day = civil_from_days(days)
    return "%s%04d-%02d-%02d" % ("-" if year < 0 else "", abs(year), month, day)


def time_text(nanos):
    seconds, fraction = divmod(nanos % DAY_NANOS, NANOS)
    text = "%02d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)
    return text + ("." + ("%09d" % fraction).rstrip("0") if fraction else "")


def offset_text(minutes):
    return "%s%02d:%02d" % ("-" if minutes < 0 else "+", abs(minutes) // 60, abs(minutes) % 60)


def timestamp_text(wall_nanos, offset=None):
    days, clock = divmod(wall_nanos, DAY_NANOS)
    text = date_text(days) + " " + time_text(clock)
    return text if offset is None else text + " " + offset_text(offset)


# --- cell texts the service sends ---------------------------------------------------------------

def seconds_cell(nanos, scale):
    """Seconds with `scale` fraction digits, floored to that scale: "-0.250000000"."""
    unit = 10 ** (9 - scale)
    scaled = nanos // unit
    sign = "-" if scaled < 0 else ""
    whole, fraction = divmod(abs(scaled), 10 ** scale)
    return "%s%d.%0*d" % (sign, whole, scale, fraction) if scale else "%s%d" % (sign, whole)


def timestamp_tz_cell(instant_nanos, offset, scale):
    """Epoch seconds of the instant, a blank, and the offset in minutes plus 1440."""
    return "%s %d" % (seconds_cell(instant_nanos, scale), offset + 1440)
