"""The emulator's SHOW commands: how a command text is read (literals with the service's
backslash escapes, quoted names), LIKE, and the rows and failures over a seeded database."""
import unittest

import catalog
from database import Database
from errors import ServiceError

SEED = [
    "create table PARENT (ID integer primary key, NAME varchar(10) not null)",
    "create table CHILD (ID integer, PARENT_ID integer references PARENT(ID) on update set null)",
    "create view V as select ID from PARENT",
    "attach ':memory:' as OTHER",
    "create table OTHER.T (X date)",
]


class Reading(unittest.TestCase):
    def test_commands_are_read_as_the_service_reads_them(self):
        cases = [
            ("show databases in account", ("databases", None, (None, None, None))),
            ("SHOW SCHEMAS IN DATABASE db", ("schemas", None, ("DB", None, None))),
            ("show objects /* c */ like 'a\\\\_b''c' in schema \"D\".\"S\"\"x\"",
             ("objects", "a\\_b'c", ("D", 'S"x', None))),
            ("show /* c */ columns like '\\'' in table \"D\".\"S\".\"T\"", ("columns", "'", ("D", "S", "T"))),
            ("show exported keys /* c */ in account;", ("exported keys", None, (None, None, None))),
            ("select 1", None),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                command = catalog.parse(text)
                self.assertEqual(expected, command and (command.kind, command.pattern, tuple(command.scope)))

    def test_a_broken_command_is_a_syntax_error(self):
        for text in ("show tables like 'x\\' in account", "show tables in account; drop table t",
                     "show tables in schema \"D\""):
            with self.subTest(text=text), self.assertRaises(ServiceError) as raised:
                catalog.parse(text)
            self.assertEqual(raised.exception.sql_state, "42000")

    def test_like_is_case_insensitive_with_an_escape(self):
        cases = [("a_c", "ABC", True), ("a\\_c", "abc", False), ("a\\_c", "A_C", True), ("%b%", "abc", True),
                 ("a%", "ba", False), ("100\\%", "100%", True)]
        for pattern, text, expected in cases:
            with self.subTest(pattern=pattern, text=text):
                self.assertEqual(catalog.like(pattern, text), expected)


class Answering(unittest.TestCase):
    def setUp(self):
        self.catalog = catalog.Catalog(Database(SEED), {"catalog": {"databases": ["EMPTY"]}})

    def rows(self, text):
        return self.catalog.run(text)["rowset"]

    def test_rows_at_their_positions(self):
        self.assertEqual([r[1] for r in self.rows("show databases in account")], ["DB", "EMPTY"])
        self.assertEqual([r[1] for r in self.rows('show schemas in database "DB"')], ["PUBLIC", "OTHER"])
        self.assertEqual([(r[1], r[3], r[4]) for r in self.rows("show objects in account")],
                         [("CHILD", "PUBLIC", "TABLE"), ("PARENT", "PUBLIC", "TABLE"), ("V", "PUBLIC", "VIEW"),
                          ("T", "OTHER", "TABLE")])
        self.assertEqual([(r[1], r[4]) for r in self.rows("show views in account")], [("V", "PUBLIC")])
        self.assertEqual([(r[0], r[2], r[9]) for r in self.rows("show columns like 'n%' in account")],
                         [("PARENT", "NAME", "DB")])
        self.assertEqual([r[3:7] for r in self.rows('show primary keys in schema "DB"."PUBLIC"')],
                         [["PARENT", "ID", "1", "PK_PARENT"]])
        self.assertEqual([r[3:12] for r in self.rows("show exported keys in account")],
                         [["PARENT", "ID", "DB", "PUBLIC", "CHILD", "PARENT_ID", "1", "SET NULL", "NO ACTION"]])
        self.assertEqual(self.rows('show tables in database "EMPTY"'), [])
        self.assertEqual([c["sql"] for c in self.catalog.commands()][0], "show databases in account")

    def test_missing_objects_fail_with_the_nothing_found_states(self):
        cases = [('show tables in database "NOPE"', "02000"), ('show schemas in database "NOPE"', "02000"),
                 ('show tables in schema "DB"."NOPE"', "02000"),
                 ('show columns in table "DB"."PUBLIC"."NOPE"', "42S02")]
        for text, state in cases:
            with self.subTest(text=text), self.assertRaises(ServiceError) as raised:
                self.catalog.run(text)
            self.assertEqual(raised.exception.sql_state, state)


if __name__ == "__main__":
    unittest.main()
