"""The service's SQL text made ready for SQLite.

A small tokenizer (strings, quoted names, comments, parameters) drives a few rewrites:
`expr::TYPE` becomes CAST(expr AS TYPE); TO_DATE(x) and its kin become CASTs; a CAST to a
service type becomes cx_cast(expr, 'type', try), a function the database registers, so
that dates, timestamps, booleans and decimals convert as the service converts them instead of by
SQLite's affinity rules. The types of the outermost select list are read from the same tokens.
"""

import collections
import re

import servicetypes
from errors import syntax_error

Token = collections.namedtuple("Token", "kind text")

TOKEN = re.compile(r"""
    (?P<ws>\s+|--[^\n]*(?:\n|\Z)|//[^\n]*(?:\n|\Z)|/\*.*?(?:\*/|\Z))
  | (?P<str>[xX]?'(?:[^']|'')*(?:'|\Z))
  | (?P<qid>"(?:[^"]|"")*(?:"|\Z))
  | (?P<num>(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)
  | (?P<op2>::|\|\||<=|>=|<>|!=|==|<<|>>)
  | (?P<param>\?\d*|:[A-Za-z_][A-Za-z0-9_]*|:\d+)
  | (?P<id>[A-Za-z_][A-Za-z0-9_$]*)
  | (?P<op>.)
""", re.S | re.X)

# Functions that are a CAST in disguise when they get one argument.
CAST_FUNCTIONS = {
    "TO_DATE": "DATE", "TO_TIME": "TIME", "TO_TIMESTAMP": "TIMESTAMP_NTZ",
    "TO_TIMESTAMP_NTZ": "TIMESTAMP_NTZ", "TO_TIMESTAMP_LTZ": "TIMESTAMP_LTZ",
    "TO_TIMESTAMP_TZ": "TIMESTAMP_TZ", "TO_BOOLEAN": "BOOLEAN", "TO_VARCHAR": "VARCHAR",
    "TO_CHAR": "VARCHAR", "TO_DOUBLE": "DOUBLE", "TO_NUMBER": "NUMBER", "TO_DECIMAL": "NUMBER",
    "TO_NUMERIC": "NUMBER", "TO_BINARY": "BINARY", "PARSE_JSON": "VARIANT",
    "TO_VARIANT": "VARIANT", "TO_OBJECT": "OBJECT", "TO_ARRAY": "ARRAY",
}
CURRENT_VALUES = {"CURRENT_DATE": "DATE", "CURRENT_TIME": "TIME",
                  "CURRENT_TIMESTAMP": "TIMESTAMP_LTZ", "LOCALTIMESTAMP": "TIMESTAMP_NTZ",
                  "SYSDATE": "TIMESTAMP_NTZ"}
TYPE_CONTINUATIONS = {"PRECISION", "VARYING", "WITH", "WITHOUT", "LOCAL", "TIME", "ZONE"}
SELECT_LIST_END = {"FROM", "WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "UNION", "INTERSECT",
                   "EXCEPT", "MINUS", "WINDOW", "QUALIFY", "OFFSET", "FETCH", "INTO"}
NOT_AN_ALIAS = {"END", "NULL", "TRUE", "FALSE", "CURRENT_DATE", "CURRENT_TIME",
                "CURRENT_TIMESTAMP", "LOCALTIMESTAMP"}
STAR = "*"


def tokenize(sql):
    return [Token(match.lastgroup.rstrip("2"), match.group(0)) for match in TOKEN.finditer(sql)]


def text_of(tokens):
    return "".join(token.text for token in tokens)


def is_word(token, *words):
    return token.kind == "id" and token.text.upper() in words


MAIN_KEYWORDS = {"SELECT", "INSERT", "UPDATE", "DELETE", "MERGE", "REPLACE", "VALUES"}


def first_keyword(tokens):
    """The leading keyword (lower case), after comments, blanks and opening parentheses; for
    a WITH clause, the keyword of the statement that follows its definitions."""
    for index, token in enumerate(tokens):
        if token.kind == "ws" or token.text == "(":
            continue
        if is_word(token, "WITH"):
            return _main_keyword(tokens[index + 1:]) or "with"
        return token.text.lower() if token.kind == "id" else ""
    return ""


def _main_keyword(tokens):
    depth = 0
    for token in tokens:
        if token.text == "(":
            depth += 1
        elif token.text == ")":
            depth -= 1
        elif depth == 0 and token.kind == "id" and token.text.upper() in MAIN_KEYWORDS:
            return token.text.lower()
    return None


def parameter_count(tokens):
    """Bare "?" markers each count; numbered and named ones count once per number or name."""
    bare, named = 0, set()
    for token in tokens:
        if token.kind == "param":
            if token.text == "?":
                bare += 1
            else:
                named.add(token.text[1:])
    return bare + len(named)


# --- token navigation ----------------------------------------------------------------------------

def _previous(tokens, index):
    index -= 1
    while index >= 0 and tokens[index].kind == "ws":
        index -= 1
    return index


def _next(tokens, index):
    index += 1
    while index < len(tokens) and tokens[index].kind == "ws":
        index += 1
    return index


def _closing(tokens, opening):
    """Index of the parenthesis that closes the one at `opening`."""
    depth = 0
    for index in range(opening, len(tokens)):
        if tokens[index].text == "(":
            depth += 1
        elif tokens[index].text == ")":
            depth -= 1
            if depth == 0:
                return index
    raise syntax_error("unexpected end of text: a parenthesis is not closed")


def _opening(tokens, closing):
    depth = 0
    for index in range(closing, -1, -1):
        if tokens[index].text == ")":
            depth += 1
        elif tokens[index].text == "(":
            depth -= 1
            if depth == 0:
                return index
    raise syntax_error("unexpected ')'")


def _top_level(tokens, start, end, predicate):
    """Indexes of tokens in [start, end) outside any inner parentheses that match."""
    depth, found = 0, []
    for index in range(start, end):
        text = tokens[index].text
        if text == "(":
            depth += 1
        elif text == ")":
            depth -= 1
        elif depth == 0 and predicate(tokens[index]):
            found.append(index)
    return found


# --- rewrites ------------------------------------------------------------------------------------

def _operand_start(tokens, cast_at):
    """Where the operand left of a `::` begins: a name path, a literal, a parameter, or a
    parenthesis or function call."""
    index = _previous(tokens, cast_at)
    if index < 0:
        raise syntax_error("unexpected '::'")
    if tokens[index].text == ")":
        index = _opening(tokens, index)
        before = _previous(tokens, index)
        if before >= 0 and tokens[before].kind in ("id", "qid"):
            index = before
    elif tokens[index].kind not in ("id", "qid", "num", "str", "param"):
        raise syntax_error("unexpected '::'")
    while True:
        dot = _previous(tokens, index)
        name = _previous(tokens, dot)
        if dot >= 0 and tokens[dot].text == "." and name >= 0 \
                and tokens[name].kind in ("id", "qid"):
            index = name
        else:
            return index


def _type_end(tokens, start):
    """The end (exclusive) of a type name that starts at `start`: words, then (arguments)."""
    if start >= len(tokens) or tokens[start].kind != "id":
        raise syntax_error("a type name must follow '::'")
    end = start + 1
    while True:
        following = _next(tokens, end - 1)
        if following < len(tokens) and is_word(tokens[following], *TYPE_CONTINUATIONS):
            end = following + 1
            continue
        if following < len(tokens) and tokens[following].text == "(":
            end = _closing(tokens, following) + 1
        return end


def _cast_tokens(operand, type_tokens, function="CAST"):
    return ([Token("id", function), Token("op", "(")] + operand
            + [Token("ws", " "), Token("id", "AS"), Token("ws", " ")] + type_tokens
            + [Token("op", ")")])


def _rewrite_double_colons(tokens):
    while True:
        at = next((i for i, token in enumerate(tokens) if token.text == "::"), None)
        if at is None:
            return tokens
        start = _operand_start(tokens, at)
        type_start = _next(tokens, at)
        end = _type_end(tokens, type_start)
        tokens = (tokens[:start] + _cast_tokens(tokens[start:at], tokens[type_start:end])
                  + tokens[end:])


def _rewrite_cast_functions(tokens):
    """TO_DATE(x) and the like -> CAST(x AS DATE); CURRENT_TIMESTAMP() -> CURRENT_TIMESTAMP."""
    out, index = [], 0
    while index < len(tokens):
        token = tokens[index]
        opening = _next(tokens, index)
        if token.kind == "id" and opening < len(tokens) and tokens[opening].text == "(":
            name = token.text.upper()
            closing = _closing(tokens, opening)
            inner = tokens[opening + 1:closing]
            commas = _top_level(tokens, opening + 1, closing, lambda t: t.text == ",")
            if name in CURRENT_VALUES and not text_of(inner).strip():
                out.append(token)
                index = closing + 1
                continue
            if name in CAST_FUNCTIONS and not commas and text_of(inner).strip():
                out += _cast_tokens(_rewrite_cast_functions(inner),
                                    [Token("id", CAST_FUNCTIONS[name])])
                index = closing + 1
                continue
        out.append(token)
        index += 1
    return out


def _cast_parts(tokens, opening):
    """(operand tokens, type tokens, closing index) of CAST( ... AS type )."""
    closing = _closing(tokens, opening)
    as_words = _top_level(tokens, opening + 1, closing, lambda t: is_word(t, "AS"))
    if not as_words:
        raise syntax_error("CAST needs AS and a type")
    return tokens[opening + 1:as_words[-1]], tokens[as_words[-1] + 1:closing], closing


def _rewrite_casts(tokens):
    """CAST / TRY_CAST to a service type -> cx_cast(operand, 'type', try)."""
    out, index = [], 0
    while index < len(tokens):
        token = tokens[index]
        opening = _next(tokens, index)
        if is_word(token, "CAST", "TRY_CAST") and opening < len(tokens) \
                and tokens[opening].text == "(":
            operand, type_tokens, closing = _cast_parts(tokens, opening)
            service_type = servicetypes.parse_type(text_of(type_tokens))
            operand = _rewrite_casts(operand)
            if service_type is None:
                out += _cast_tokens(operand, type_tokens, token.text)
            else:
                out += ([Token("id", "cx_cast"), Token("op", "(")] + operand
                        + [Token("op", ","), Token("str", "'%s'" % " ".join(
                            text_of(type_tokens).split())),
                           Token("op", ","), Token("num", "1" if is_word(token, "TRY_CAST")
                                                   else "0"), Token("op", ")")])
            index = closing + 1
            continue
        out.append(token)
        index += 1
    return out


# --- the outermost select list -------------------------------------------------------------------

def _select_items(tokens):
    """The items of the outermost select list, each a list of tokens without blanks and
    comments at either end, or None."""
    depth, selects = 0, []
    for position, token in enumerate(tokens):
        if token.text == "(":
            depth += 1
        elif token.text == ")":
            depth -= 1
        elif is_word(token, "SELECT"):
            selects.append((depth, position))
    if not selects:
        return None
    base, start = min(selects)
    items, depth = [[]], base
    position = _next(tokens, start)
    if position < len(tokens) and is_word(tokens[position], "DISTINCT", "ALL"):
        position += 1
    for token in tokens[position:]:
        if token.text == "(":
            depth += 1
        elif token.text == ")":
            if depth == base:
                break
            depth -= 1
        elif depth == base and (token.text == ";" or (token.kind == "id" and
                                                      token.text.upper() in SELECT_LIST_END)):
            break
        elif depth == base and token.text == ",":
            items.append([])
            continue
        items[-1].append(token)
    return [_trimmed(item) for item in items]


def _trimmed(item):
    start, end = 0, len(item)
    while start < end and item[start].kind == "ws":
        start += 1
    while end > start and item[end - 1].kind == "ws":
        end -= 1
    return item[start:end]


def _significant(item):
    return [token for token in item if token.kind != "ws"]


def _without_alias(item):
    if len(item) >= 3 and is_word(item[-2], "AS"):
        return item[:-2]
    if len(item) >= 2 and item[-1].kind in ("id", "qid") \
            and item[-1].text.upper() not in NOT_AN_ALIAS \
            and (item[-2].kind in ("id", "qid", "num", "str", "param")
                 or item[-2].text == ")"):
        return item[:-1]
    return item


def _item_type(item):
    """The service type an item's expression has by its form, STAR, or None."""
    expression = _without_alias(_significant(item))
    if expression and expression[-1].text == "*" and (len(expression) == 1 or
                                                      expression[-2].text == "."):
        return STAR
    if len(expression) == 1 and is_word(expression[0], *CURRENT_VALUES):
        return servicetypes.parse_type(CURRENT_VALUES[expression[0].text.upper()])
    if len(expression) >= 4 and is_word(expression[0], "CAST", "TRY_CAST") \
            and expression[1].text == "(" and _closing(expression, 1) == len(expression) - 1:
        return servicetypes.parse_type(text_of(_cast_parts(expression, 1)[1]))
    return None


def _item_name(item):
    """The column name the service gives an expression without an alias: its text as written
    (None for an alias, a star or a plain column, which SQLite names alike)."""
    significant = _significant(item)
    expression = _without_alias(significant)
    if len(expression) < len(significant) or not expression:
        return None
    if expression[-1].text == "*" or all(token.kind in ("id", "qid") or token.text == "."
                                         for token in expression):
        return STAR if expression[-1].text == "*" else None
    return text_of(item)


def per_column(items, count):
    """What the select-list items say of each of `count` result columns (None: nothing).
    Items before the first star map from the start, items after the last star from the end."""
    if items is None:
        return [None] * count
    if STAR not in items:
        return list(items) if len(items) == count else [None] * count
    head = items[:items.index(STAR)]
    tail = items[len(items) - items[::-1].index(STAR):]
    if len(head) + len(tail) > count:
        return [None] * count
    return head + [None] * (count - len(head) - len(tail)) + tail


# --- the whole statement -------------------------------------------------------------------------

def _without_outer_parentheses(tokens):
    """The statement without a trailing ";" and without parentheses around all of it, which
    SQLite does not take."""
    while True:
        tokens = _trimmed(tokens)
        while tokens and tokens[-1].text == ";":
            tokens = _trimmed(tokens[:-1])
        if not tokens or tokens[0].text != "(" or _closing(tokens, 0) != len(tokens) - 1:
            return tokens
        tokens = tokens[1:-1]


Prepared = collections.namedtuple("Prepared",
                                  "keyword text probe_text parameters item_types item_names")


def prepare(sql):
    """Rewrites a statement for SQLite; raises ServiceError for a malformed cast."""
    tokens = tokenize(sql)
    keyword = first_keyword(tokens)
    selects = keyword in ("select", "values")
    items = _select_items(tokens) if selects else None
    item_names = None if items is None else [_item_name(item) for item in items]
    tokens = _rewrite_cast_functions(_rewrite_double_colons(tokens))
    items = _select_items(tokens) if selects else None
    item_types = None if items is None else [_item_type(item) for item in items]
    tokens = _without_outer_parentheses(_rewrite_casts(tokens))
    probe = [Token("id", "NULL") if token.kind == "param" else token for token in tokens]
    return Prepared(keyword, text_of(tokens), text_of(probe), parameter_count(tokens),
                    item_types, item_names)


WAIT_UNITS = {"SECONDS": 1.0, "SECOND": 1.0, "MILLISECONDS": 0.001, "MILLISECOND": 0.001,
              "MINUTES": 60.0, "MINUTE": 60.0}


def wait_seconds(sql):
    """How long the SYSTEM$WAIT(n [, 'unit']) calls of a text make it run, or None."""
    tokens = [token for token in tokenize(sql) if token.kind != "ws"]
    total = None
    for index, token in enumerate(tokens[:-3]):
        if is_word(token, "SYSTEM$WAIT") and tokens[index + 1].text == "(" \
                and tokens[index + 2].kind == "num":
            unit = "SECONDS"
            if tokens[index + 3].text == "," and index + 4 < len(tokens) \
                    and tokens[index + 4].kind == "str":
                unit = tokens[index + 4].text[1:-1].upper()
            total = (total or 0.0) + float(tokens[index + 2].text) * WAIT_UNITS.get(unit, 1.0)
    return total
