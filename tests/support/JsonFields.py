#!/usr/bin/env python3
"""Reads the tool's JSON with Python's own parser, strictly (no NaN, no
repeated key, one object a line), and prints each object's fields as
"path=value" lines, the value as JSON, an "object" line before each.
Lines that do not begin with "{" are passed over (the tool's lines for a
person share standard error with the objects). Exits 1 on a line that
begins with "{" and is not one valid object."""
import json
import sys


def no_repeats(pairs):
    keys = [key for key, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("a key repeated: %r" % keys)
    return dict(pairs)


def refuse(constant):
    raise ValueError("not JSON: %s" % constant)


def flatten(value, path, out):
    if isinstance(value, dict):
        out.append("%s={}" % path if not value else None)
        for key, inner in value.items():
            flatten(inner, path + "." + key if path else key, out)
    elif isinstance(value, list):
        out.append("%s.length=%d" % (path, len(value)))
        for index, inner in enumerate(value):
            flatten(inner, "%s[%d]" % (path, index), out)
    else:
        out.append("%s=%s" % (path, json.dumps(value, ensure_ascii=False)))


def main():
    data = sys.stdin.buffer.read().decode("utf-8")
    for line in data.split("\n"):
        if not line.startswith("{"):
            continue
        try:
            value = json.loads(line, object_pairs_hook=no_repeats, parse_constant=refuse)
        except ValueError as error:
            print("invalid JSON: %s: %s" % (error, line), file=sys.stderr)
            return 1
        if not isinstance(value, dict):
            print("not an object: " + line, file=sys.stderr)
            return 1
        out = []
        flatten(value, "", out)
        print("object")
        for field in out:
            if field is not None:
                print(field)
    return 0


sys.exit(main())
