"""Statements about the session itself, answered without SQLite: COMMIT and ROLLBACK, ALTER
SESSION, USE, and CREATE or DROP of databases, schemas, warehouses and roles (which exist only
as names here; creating a database or schema makes it current, as the service does)."""

import replies
import sqltext
from errors import ServiceError, syntax_error

OBJECT_KINDS = ("DATABASE", "SCHEMA", "WAREHOUSE", "ROLE")
CURRENT_NAME = {"DATABASE": "databaseName", "SCHEMA": "schemaName",
                "WAREHOUSE": "warehouseName", "ROLE": "roleName"}
# Parameters the client reads with a JSON type of its own; others keep the literal's type.
BOOLEAN_PARAMETERS = {
    "AUTOCOMMIT", "ODBC_ENABLE_COMPRESSION", "ODBC_ENABLE_COMBINED_DESCRIBE",
    "CLIENT_DISABLE_INCIDENTS", "CLIENT_METADATA_REQUEST_USE_CONNECTION_CTX",
    "ODBC_USE_CUSTOM_SQL_DATA_TYPES", "ODBC_TREAT_DECIMAL_AS_INT",
    "ODBC_TREAT_BIG_NUMBER_AS_STRING", "CLIENT_SESSION_KEEP_ALIVE", "ODBC_ENABLE_PUT_GET",
    "CLIENT_HONOR_CLIENT_TZ_FOR_TIMESTAMP_NTZ", "ODBC_USE_NEW_JSON_PARSER2",
    "ODBC_USE_BULK_FETCHING"}
INTEGER_PARAMETERS = {"CLIENT_PREFETCH_THREADS", "CLIENT_MEMORY_LIMIT"}


def identifier_path(text):
    """The names of a dotted identifier path (quoted ones as written, others upper-cased), or
    None when the text is not one."""
    names, expect_name = [], True
    for token in sqltext.tokenize(text):
        if token.kind == "ws":
            return None
        if expect_name and token.kind == "id":
            names.append(token.text.upper())
        elif expect_name and token.kind == "qid" and len(token.text) > 2 \
                and token.text.endswith('"'):
            names.append(token.text[1:-1].replace('""', '"'))
        elif not expect_name and token.text == ".":
            pass
        else:
            return None
        expect_name = not expect_name
    return names if names and not expect_name else None


def _significant(sql):
    tokens = [token for token in sqltext.tokenize(sql) if token.kind != "ws"]
    while tokens and tokens[-1].text == ";":
        tokens.pop()
    return tokens


def _words(tokens):
    return [token.text.upper() if token.kind == "id" else None for token in tokens]


def run(sql, bindings, session, apply=True):
    """The reply data of a session statement, or None when the text is not one. With apply
    false (a describe-only request) nothing changes. Raises ServiceError."""
    tokens = _significant(sql)
    words = _words(tokens)
    if not words:
        return None
    if words in (["COMMIT"], ["ROLLBACK"], ["COMMIT", "WORK"], ["ROLLBACK", "WORK"],
                 ["BEGIN"], ["BEGIN", "TRANSACTION"], ["START", "TRANSACTION"]):
        return replies.status_data(words[0].lower(), describe_only=not apply)
    if words[:2] == ["ALTER", "SESSION"]:
        return _alter_session(tokens[2:], session, apply)
    if words[0] == "USE":
        return _use(tokens[1:], bindings, session, apply)
    if words[0] in ("CREATE", "DROP") and len(words) > 1:
        return _object_command(tokens, words, session, apply)
    return None


# --- ALTER SESSION -------------------------------------------------------------------------------

def _literal(token, name):
    if token.kind == "str":
        value = token.text[1:-1].replace("''", "'")
    elif token.kind == "num":
        value = float(token.text) if any(c in token.text for c in ".eE") else int(token.text)
    elif token.kind == "id" and token.text.upper() in ("TRUE", "FALSE"):
        value = token.text.upper() == "TRUE"
    elif token.kind in ("id", "qid"):
        value = token.text.upper() if token.kind == "id" else token.text[1:-1]
    else:
        raise syntax_error("unexpected '%s'." % token.text)
    if name in BOOLEAN_PARAMETERS and not isinstance(value, bool):
        if str(value).lower() not in ("true", "false", "1", "0"):
            raise ServiceError("002029", "22023", "Invalid value [%s] for parameter '%s'"
                               % (value, name))
        value = str(value).lower() in ("true", "1")
    if name in INTEGER_PARAMETERS and not isinstance(value, int):
        try:
            value = int(str(value))
        except ValueError:
            raise ServiceError("002029", "22023", "Invalid value [%s] for parameter '%s'"
                               % (value, name)) from None
    return value


def _alter_session(tokens, session, apply):
    """SET NAME = value [, NAME = value ...] or UNSET NAME [, NAME ...]."""
    if not tokens or not sqltext.is_word(tokens[0], "SET", "UNSET"):
        raise syntax_error("ALTER SESSION needs SET or UNSET.")
    setting = sqltext.is_word(tokens[0], "SET")
    changes, position = {}, 1
    while position < len(tokens):
        if tokens[position].kind != "id":
            raise syntax_error("unexpected '%s'." % tokens[position].text)
        name = tokens[position].text.upper()
        position += 1
        if setting:
            if position + 1 >= len(tokens) or tokens[position].text != "=":
                raise syntax_error("'=' and a value must follow %s." % name)
            changes[name] = _literal(tokens[position + 1], name)
            position += 2
        else:
            changes[name] = None
        if position < len(tokens):
            if tokens[position].text != ",":
                raise syntax_error("unexpected '%s'." % tokens[position].text)
            position += 1
    if not changes:
        raise syntax_error("ALTER SESSION names no parameter.")
    if apply:
        parameters = session.setdefault("query_parameters", {})
        for name, value in changes.items():
            if value is None:
                parameters.pop(name, None)
            else:
                parameters[name] = value
    return replies.status_data("alter", describe_only=not apply)


# --- USE -----------------------------------------------------------------------------------------

def _bound_text(bindings, token):
    key = token.text[1:] if token.text != "?" else "1"
    binding = (bindings or {}).get(key)
    if not isinstance(binding, dict) or not isinstance(binding.get("value"), str):
        raise ServiceError("002049", "07002", "SQL compilation error: Bind variable %s not set."
                           % token.text)
    return binding["value"]


def _target_names(tokens, bindings):
    """The names of USE's target: a dotted path, or IDENTIFIER(? or 'text') whose text is read
    as a path when it is one and as one name as it stands otherwise."""
    if tokens and sqltext.is_word(tokens[0], "IDENTIFIER"):
        if len(tokens) != 4 or tokens[1].text != "(" or tokens[3].text != ")" \
                or tokens[2].kind not in ("param", "str"):
            raise syntax_error("IDENTIFIER takes one bind variable or text.")
        text = (_bound_text(bindings, tokens[2]) if tokens[2].kind == "param"
                else tokens[2].text[1:-1].replace("''", "'"))
        return identifier_path(text) or [text]
    names = identifier_path(sqltext.text_of(tokens))
    if not names:
        raise syntax_error("invalid identifier '%s'." % sqltext.text_of(tokens))
    return names


def _use(tokens, bindings, session, apply):
    kind = "DATABASE"
    if tokens and sqltext.is_word(tokens[0], *OBJECT_KINDS) and len(tokens) > 1:
        kind, tokens = tokens[0].text.upper(), tokens[1:]
        most = 2 if kind == "SCHEMA" else 1
    else:
        most = 2
    names = _target_names(tokens, bindings)
    if len(names) > most:
        raise syntax_error("invalid identifier '%s'." % ".".join(names))
    if apply:
        info = session.setdefault("info", {})
        if kind == "SCHEMA" and len(names) == 2 or kind == "DATABASE":
            info["databaseName"] = names[0]
            if len(names) == 2:
                info["schemaName"] = names[1]
        else:
            info[CURRENT_NAME[kind]] = names[-1]
    return replies.status_data("use", describe_only=not apply)


# --- CREATE / DROP of named objects --------------------------------------------------------------

def _object_command(tokens, words, session, apply):
    position = 1
    if words[0] == "CREATE" and words[1:3] == ["OR", "REPLACE"]:
        position = 3
    if position >= len(words) or words[position] not in OBJECT_KINDS:
        return None
    kind = words[position]
    position += 1
    if words[position:position + 3] in (["IF", "NOT", "EXISTS"],) or \
            words[position:position + 2] == ["IF", "EXISTS"]:
        position += 3 if words[position + 1] == "NOT" else 2
    path = []
    while position < len(tokens) and (tokens[position].kind in ("id", "qid")
                                      or tokens[position].text == "."):
        path.append(tokens[position])
        position += 1
    names = identifier_path(sqltext.text_of(path))
    if not names:
        raise syntax_error("%s needs a name." % kind.lower())
    verb = "created" if words[0] == "CREATE" else "dropped"
    if apply and verb == "created" and kind in ("DATABASE", "SCHEMA"):
        info = session.setdefault("info", {})
        if kind == "DATABASE":
            info["databaseName"], info["schemaName"] = names[-1], "PUBLIC"
        else:
            if len(names) == 2:
                info["databaseName"] = names[0]
            info["schemaName"] = names[-1]
    return replies.status_data(words[0].lower(), "%s %s successfully %s."
                               % (kind.capitalize(), names[-1], verb), describe_only=not apply)
