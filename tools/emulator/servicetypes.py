"""The service's column types: from declared SQL type names to "rowtype" entries, the text of
each cell, bound values and CAST results.

A cell encoder turns one SQLite value (never None: callers handle NULL) into the JSON text of
the cell, quotes included, so rows can be joined without a JSON encoder per row.
"""

import collections
import decimal
import json
import re
from json.encoder import encode_basestring

import temporal
from errors import ServiceError

MAX_TEXT = 16777216
MAX_BINARY = 8388608

ServiceType = collections.namedtuple("ServiceType", "kind precision scale length")

TIMESTAMP_KINDS = ("timestamp_ltz", "timestamp_ntz", "timestamp_tz")
SEMI_STRUCTURED = ("variant", "object", "array")

# Declared type name (upper case, blanks collapsed) -> kind, and the defaults of its arguments.
TYPE_NAMES = {}
for _names, _kind in (
        (("NUMBER", "DECIMAL", "NUMERIC", "DEC"), "fixed"),
        (("INT", "INTEGER", "BIGINT", "SMALLINT", "TINYINT", "BYTEINT"), "integer"),
        (("FLOAT", "FLOAT4", "FLOAT8", "DOUBLE", "DOUBLE PRECISION", "REAL"), "real"),
        (("VARCHAR", "STRING", "TEXT", "NVARCHAR", "NVARCHAR2", "CHAR VARYING",
          "CHARACTER VARYING", "NCHAR VARYING"), "text"),
        (("CHAR", "CHARACTER", "NCHAR"), "char"),
        (("BINARY", "VARBINARY", "BLOB"), "binary"),
        (("BOOLEAN", "BOOL"), "boolean"),
        (("DATE",), "date"),
        (("TIME",), "time"),
        (("TIMESTAMP", "DATETIME", "TIMESTAMP_NTZ", "TIMESTAMP WITHOUT TIME ZONE"),
         "timestamp_ntz"),
        (("TIMESTAMP_LTZ", "TIMESTAMP WITH LOCAL TIME ZONE"), "timestamp_ltz"),
        (("TIMESTAMP_TZ", "TIMESTAMP WITH TIME ZONE"), "timestamp_tz"),
        (("VARIANT",), "variant"), (("OBJECT",), "object"), (("ARRAY",), "array")):
    for _name in _names:
        TYPE_NAMES[_name] = _kind

DECLARED = re.compile(r"\s*([A-Za-z_][A-Za-z0-9_]*(?:\s+[A-Za-z_][A-Za-z0-9_]*)*)"
                      r"\s*(?:\(\s*(\d+)\s*(?:,\s*(\d+)\s*)?\)\s*([A-Za-z][A-Za-z ]*)?)?\s*\Z")
TRUE_TEXTS = {"true", "t", "yes", "y", "on", "1"}
FALSE_TEXTS = {"false", "f", "no", "n", "off", "0"}


def parse_type(text):
    """The service type of a declared type text ("number(38,2)", "timestamp_ntz(9)",
    "varchar"), or None when the text names no service type."""
    match = DECLARED.match(text or "")
    if not match:
        return None
    name, first, second, tail = match.groups()
    name = " ".join((name + " " + (tail or "")).split()).upper()
    kind = TYPE_NAMES.get(name)
    first = None if first is None else int(first)
    if kind == "fixed":
        precision, scale = first or 38, int(second or 0)
        if not 1 <= precision <= 38 or scale > precision:
            return None
        return ServiceType("fixed", precision, scale, None)
    if kind == "integer":
        return ServiceType("fixed", 38, 0, None)
    if kind in ("text", "char"):
        length = first if first else (1 if kind == "char" else MAX_TEXT)
        return ServiceType("text", None, None, min(length, MAX_TEXT))
    if kind == "binary":
        return ServiceType("binary", None, None, min(first or MAX_BINARY, MAX_BINARY))
    if kind in ("time",) + TIMESTAMP_KINDS:
        scale = 9 if first is None else first
        return ServiceType(kind, 0, scale, None) if scale <= 9 else None
    if kind in ("real", "boolean", "date") + SEMI_STRUCTURED:
        return ServiceType(kind, None, None, None)
    return None


INFERRED = {"fixed": ServiceType("fixed", 38, 0, None), "real": ServiceType("real", None, None, None),
            "text": ServiceType("text", None, None, MAX_TEXT),
            "binary": ServiceType("binary", None, None, MAX_BINARY)}


def rowtype_entry(name, service_type, nullable=True):
    kind = service_type.kind
    entry = {"name": name, "database": "", "schema": "", "table": "", "nullable": nullable,
             "type": kind, "length": None, "byteLength": None, "precision": None,
             "scale": None, "collation": None}
    if kind == "fixed" or kind == "time" or kind in TIMESTAMP_KINDS:
        entry.update(precision=service_type.precision, scale=service_type.scale)
    elif kind == "text":
        entry.update(length=service_type.length,
                     byteLength=min(service_type.length * 4, MAX_TEXT))
    elif kind == "binary":
        entry.update(length=service_type.length, byteLength=service_type.length)
    elif kind in SEMI_STRUCTURED:
        entry.update(length=MAX_TEXT, byteLength=MAX_TEXT)
    return entry


# --- value conversions ---------------------------------------------------------------------------

def numeric_error(value):
    return ServiceError("100038", "22018", "Numeric value '%s' is not recognized" % (value,))


def boolean_error(value):
    return ServiceError("100037", "22018", "Boolean value '%s' is not recognized" % (value,))


def hex_error(value):
    return ServiceError("100115", "22018",
                        "The following string is not a legal hex-encoded value: '%s'" % (value,))


def to_decimal(value):
    if isinstance(value, float):
        result = decimal.Decimal(repr(value))
    elif isinstance(value, (int, str)):
        try:
            result = decimal.Decimal(str(value).strip())
        except decimal.InvalidOperation:
            raise numeric_error(value) from None
    else:
        raise numeric_error(value)
    if not result.is_finite():
        raise numeric_error(value)
    return result


def round_decimal(value, scale):
    return to_decimal(value).quantize(decimal.Decimal(1).scaleb(-scale), decimal.ROUND_HALF_UP)


def to_boolean(value):
    if isinstance(value, (int, float)):
        return 1 if value else 0
    text = str(value).strip().lower()
    if text in TRUE_TEXTS:
        return 1
    if text in FALSE_TEXTS:
        return 0
    raise boolean_error(value)


def to_bytes(value):
    """Binary values: bytes as they are; texts (and numbers) as hexadecimal digits."""
    if isinstance(value, bytes):
        return value
    try:
        return bytes.fromhex(str(value))
    except ValueError:
        raise hex_error(value) from None


def to_text(value):
    if isinstance(value, bytes):
        return value.decode("utf-8", errors="replace")
    return repr(value) if isinstance(value, float) else str(value)


def timestamp_value(value, kind):
    """(instant or wall nanoseconds, offset minutes) of a stored value for a timestamp kind:
    NTZ keeps the wall clock and drops an offset; LTZ and TZ give the instant, TZ with its
    offset (UTC when the text has none)."""
    if isinstance(value, (int, float)):
        return temporal.number_nanos(value), 0
    wall, offset = temporal.parse_timestamp(to_text(value))
    if kind == "timestamp_ntz":
        return wall, 0
    offset = offset or 0
    return wall - offset * 60 * temporal.NANOS, offset


def semi_structured_text(value, kind):
    """The JSON text of a VARIANT, OBJECT or ARRAY value (texts holding JSON are parsed)."""
    if isinstance(value, str):
        try:
            parsed = json.loads(value)
        except ValueError:
            parsed = value
    elif isinstance(value, bytes):
        parsed = value.hex().upper()
    else:
        parsed = value
    if kind == "object" and not isinstance(parsed, dict):
        raise ServiceError("100000", "22000", "Value '%s' is not an object" % (value,))
    if kind == "array" and not isinstance(parsed, list):
        parsed = [parsed]
    return json.dumps(parsed, indent=2, ensure_ascii=False)


def stored_value(value, service_type):
    """A value as a column of that type stores it in SQLite (CAST results)."""
    kind = service_type.kind
    if kind == "fixed":
        rounded = round_decimal(value, service_type.scale)
        return int(rounded) if service_type.scale == 0 and abs(rounded) < 2 ** 63 else float(rounded)
    if kind == "real":
        try:
            return float(value) if not isinstance(value, bytes) else float(value.decode())
        except ValueError:
            raise numeric_error(value) from None
    if kind == "text":
        text = to_text(value)
        if len(text) > service_type.length:
            raise ServiceError("100078", "22001", "String '%s' is too long and would be "
                               "truncated" % text)
        return text
    if kind == "binary":
        return to_bytes(value)
    if kind == "boolean":
        return to_boolean(value)
    if kind == "date":
        if isinstance(value, (int, float)):
            return temporal.date_text(int(value // temporal.DAY_SECONDS))
        wall, _ = temporal.parse_timestamp(to_text(value), "Date")
        return temporal.date_text(wall // temporal.DAY_NANOS)
    if kind == "time":
        nanos = (temporal.number_nanos(value) if isinstance(value, (int, float))
                 else temporal.parse_time_of_day(to_text(value)))
        return temporal.time_text(nanos)
    if kind in TIMESTAMP_KINDS:
        nanos, offset = timestamp_value(value, kind)
        if kind == "timestamp_tz":
            return temporal.timestamp_text(nanos + offset * 60 * temporal.NANOS, offset)
        return temporal.timestamp_text(nanos)
    return semi_structured_text(value, kind)


# --- bound values --------------------------------------------------------------------------------

INTEGER_TEXT = re.compile(r"\s*[+-]?\d+\s*\Z")


def _bound_fixed(text):
    if INTEGER_TEXT.match(text):
        number = int(text)
        return number if -2 ** 63 <= number < 2 ** 63 else text.strip()
    return float(to_decimal(text))


def _bound_real(text):
    try:
        return float(text)
    except ValueError:
        raise numeric_error(text) from None


def _bound_integer(text, kind):
    if not INTEGER_TEXT.match(text):
        raise temporal.not_recognized(kind, text)
    return int(text)


def _bound_timestamp(text):
    if INTEGER_TEXT.match(text):                  # nanoseconds since the epoch
        return temporal.timestamp_text(int(text))
    wall, offset = temporal.parse_timestamp(text)
    return temporal.timestamp_text(wall, offset)


BINDING_TYPES = {
    "FIXED": _bound_fixed,
    "REAL": _bound_real,
    "TEXT": lambda text: text,
    "BOOLEAN": to_boolean,
    "BINARY": to_bytes,
    "DATE": lambda text: temporal.date_text(_bound_integer(text, "Date") // 86400000),
    "TIME": lambda text: temporal.time_text(_bound_integer(text, "Time")),
    "TIMESTAMP": _bound_timestamp, "TIMESTAMP_NTZ": _bound_timestamp,
    "TIMESTAMP_LTZ": _bound_timestamp, "TIMESTAMP_TZ": _bound_timestamp,
    "ANY": lambda text: text,               # a NULL of no declared type (a value counts as text)
}


def binding_converter(type_name):
    """The function that turns the text of a bound value of that type into the SQLite value:
    FIXED and REAL numbers, BOOLEAN "true"/"false", BINARY hexadecimal, DATE milliseconds,
    TIME nanoseconds since midnight, TIMESTAMP* nanoseconds since the epoch."""
    convert = BINDING_TYPES.get(str(type_name).upper())
    if convert is None:
        raise ServiceError("002040", "22023", "Unsupported bind type '%s'" % (type_name,))

    def bound(value):
        if value is None:
            return None
        text = value if isinstance(value, str) else json.dumps(value)
        return convert(text)
    return bound


# --- cell encoders -------------------------------------------------------------------------------

def _quoted(text):
    return '"' + text + '"'


def _scaled_integer_format(scale):
    """The format of an integer at a scale: '"%d"', '"%d.00"', ..."""
    return '"%d' + ("." + "0" * scale if scale else "") + '"'


def _fixed_encoder(scale):
    integer_format = _scaled_integer_format(scale)

    def encode(value):
        if type(value) is int:
            return integer_format % value
        return _quoted(format(round_decimal(value, scale), "f"))
    return encode


def _real_encoder(value):
    if type(value) is float:
        return '"%r"' % value
    if type(value) is int:
        return '"%r"' % float(value)
    return '"%r"' % stored_value(value, INFERRED["real"])


def _text_encoder(value):
    if type(value) is str:
        return encode_basestring(value)
    return encode_basestring(to_text(value))


def _binary_encoder(value):
    return _quoted(to_bytes(value).hex().upper())


def _boolean_encoder(value):
    return '"1"' if to_boolean(value) else '"0"'


def _date_encoder(value):
    if type(value) is int:
        return '"%d"' % value
    if type(value) is float:
        return '"%d"' % int(value)
    wall, _ = temporal.parse_timestamp(to_text(value), "Date")
    return '"%d"' % (wall // temporal.DAY_NANOS)


def _time_encoder(scale):
    def encode(value):
        nanos = (temporal.number_nanos(value) if isinstance(value, (int, float))
                 else temporal.parse_time_of_day(to_text(value)))
        return _quoted(temporal.seconds_cell(nanos, scale))
    return encode


def _timestamp_encoder(kind, scale):
    if kind == "timestamp_tz":
        def encode(value):
            nanos, offset = timestamp_value(value, kind)
            return _quoted(temporal.timestamp_tz_cell(nanos, offset, scale))
    else:
        def encode(value):
            return _quoted(temporal.seconds_cell(timestamp_value(value, kind)[0], scale))
    return encode


def _semi_structured_encoder(value):
    if isinstance(value, (int, float)):
        return _quoted(json.dumps(value))
    return encode_basestring(to_text(value) if not isinstance(value, bytes)
                             else json.dumps(value.hex().upper()))


def cell_encoder(service_type):
    kind = service_type.kind
    if kind == "fixed":
        return _fixed_encoder(service_type.scale)
    if kind == "time":
        return _time_encoder(service_type.scale)
    if kind in TIMESTAMP_KINDS:
        return _timestamp_encoder(kind, service_type.scale)
    return {"real": _real_encoder, "text": _text_encoder, "binary": _binary_encoder,
            "boolean": _boolean_encoder, "date": _date_encoder}.get(kind, _semi_structured_encoder)


def fast_encoder(service_type, value_types):
    """A cell encoder made of one string operation, for a batch whose values are all of these
    Python types, or None. A float of a FIXED column is formatted as the double it is (SQLite
    holds decimals as doubles)."""
    kind = service_type.kind
    if value_types == {int} and kind in ("fixed", "date", "time", "timestamp_ntz",
                                         "timestamp_ltz"):
        return _scaled_integer_format(service_type.scale).__mod__
    if kind == "fixed" and value_types == {float}:
        return ('"%%.%df"' % service_type.scale).__mod__
    if kind == "real" and value_types == {float}:
        return '"%r"'.__mod__
    if value_types == {str} and kind in ("text",) + SEMI_STRUCTURED:
        return encode_basestring
    if value_types == {str} and kind in ("timestamp_ntz", "timestamp_ltz"):
        return _iso_timestamp_encoder(service_type)
    return None


def _iso_timestamp_encoder(service_type):
    """Timestamp texts without an offset and with at most six fraction digits, read by the
    library's ISO parser; anything else goes the general way."""
    general = cell_encoder(service_type)
    scale = service_type.scale
    unit = 10 ** (9 - scale)
    parse, epoch = temporal.datetime.datetime.fromisoformat, temporal.EPOCH

    def encode(value):
        if len(value) > temporal.SHORT_ISO_LENGTH:
            return general(value)
        try:
            parsed = parse(value)
        except ValueError:
            return general(value)
        if parsed.tzinfo is not None:
            return general(value)
        delta = parsed - epoch
        seconds = delta.days * 86400 + delta.seconds
        fraction = delta.microseconds * 1000 // unit
        if seconds < 0 and fraction:
            return general(value)
        return '"%d.%0*d"' % (seconds, scale, fraction) if scale else '"%d"' % seconds
    return encode
