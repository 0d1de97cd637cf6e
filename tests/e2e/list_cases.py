"""Prints the id of every test case in the given test modules, one a line
("module.Class.test_name"), for CMake to register each as a ctest entry of its own.

    /usr/bin/python3 list_cases.py test_login.py ...
"""
import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


def case_ids(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from case_ids(item)
        else:
            yield item.id()


def main(files):
    loader = unittest.defaultTestLoader
    for file in files:
        module = os.path.splitext(os.path.basename(file))[0]
        suite = loader.loadTestsFromName(module)
        if loader.errors:
            sys.exit("cannot load %s:\n%s" % (module, "\n".join(loader.errors)))
        for case in case_ids(suite):
            print(case)


if __name__ == "__main__":
    main(sys.argv[1:])
