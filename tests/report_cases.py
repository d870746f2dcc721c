"""Generated schemas and invalid values for the report differential test.

`case(i)` builds the i-th (validator, value) pair from a fixed seed, the same
on every interpreter: the schema is drawn as a small description tree (scalar
kinds, literals, refinements with deterministic predicates, lists, tuples,
records with and without a catch-all key clause, `dict[str, V]`, sets,
dataclasses, complements, unions nested in unions, and recursive schemas),
and the value is drawn from the same description, each part right most of
the time and wrong now and then.  Only values the schema refuses are kept by
the test.  Nothing here shares an object between two places of a value, and
no predicate answers differently for the same value.

`python tests/report_cases.py` writes the reports of the build installed
into tests/data/report_cases.json; the test compares the build under test
against that file.  The file holds one JSON object a line: first the seed
and the number of cases, then one refused value's case number and reports
a line (`load_fixture` reads it back).
"""

import dataclasses
import json
import pathlib
import random
import sys
from typing import Annotated, Literal

import annotated_types as at

from tessaron import ValidationError, Validator, complement, recursive, union

SEED = 20261211
CASES = 4000
FIXTURE = pathlib.Path(__file__).parent / "data" / "report_cases.json"


def not_multiple_of_three(x):
    return x % 3 != 0


def short_text(s):
    if s == "boom":
        raise ValueError("boom is not allowed")
    return len(s) < 6


@dataclasses.dataclass
class Point:
    x: int
    y: Annotated[int, at.Ge(0)]


WORDS = ["a", "b", "c", "id", "name", "tags", "boom", "x y", ""]


def draw_schema(rng, depth):
    """A description tree: (kind, ...)."""
    if depth <= 0 or rng.random() < 0.25:
        return rng.choice(
            [
                ("int",),
                ("str",),
                ("float",),
                ("bool",),
                ("none",),
                ("lit", tuple(rng.sample(["a", "b", "c", 1, 2, 3], rng.randint(1, 3)))),
                ("ge", rng.randint(-2, 5)),
                ("pred",),
                ("text",),
                ("point",),
                ("notstr",),
            ]
        )
    kind = rng.choice(["list", "tuple", "rec", "recx", "dict", "set", "union", "union", "union", "recursive"])
    if kind == "list":
        return ("list", draw_schema(rng, depth - 1))
    if kind == "tuple":
        return ("tuple", tuple(draw_schema(rng, depth - 1) for _ in range(rng.randint(1, 3))))
    if kind in ("rec", "recx"):
        keys = rng.sample(["a", "b", "c", "id", "tags"], rng.randint(1, 3))
        fields = tuple((k, draw_schema(rng, depth - 1)) for k in keys)
        if kind == "rec":
            return ("rec", fields)
        return ("recx", fields, draw_schema(rng, depth - 1))
    if kind == "dict":
        return ("dict", draw_schema(rng, depth - 1))
    if kind == "set":
        return ("set", rng.choice([("int",), ("str",), ("lit", (1, 2)), ("ge", 2)]))
    if kind == "union":
        return ("union", tuple(draw_schema(rng, depth - 1) for _ in range(rng.randint(2, 4))))
    return ("recursive", rng.randint(0, 2), draw_schema(rng, depth - 1))


def build(d):
    k = d[0]
    if k == "int":
        return int
    if k == "str":
        return str
    if k == "float":
        return float
    if k == "bool":
        return bool
    if k == "none":
        return None
    if k == "lit":
        return Literal[d[1]]
    if k == "ge":
        return Annotated[int, at.Ge(d[1])]
    if k == "pred":
        return Annotated[int, at.Predicate(not_multiple_of_three)]
    if k == "text":
        return Annotated[str, at.Predicate(short_text)]
    if k == "point":
        return Point
    if k == "notstr":
        return complement(str)
    if k == "list":
        return list[build(d[1])]
    if k == "tuple":
        return tuple[tuple(build(x) for x in d[1])]
    if k == "rec":
        return {key: build(x) for key, x in d[1]}
    if k == "recx":
        spec = {key: build(x) for key, x in d[1]}
        spec[str] = build(d[2])
        return spec
    if k == "dict":
        return dict[str, build(d[1])]
    if k == "set":
        return set[build(d[1])]
    if k == "union":
        return union(*(build(x) for x in d[1]))
    if k == "recursive":
        leaf = build(d[2])
        if d[1] == 0:
            return recursive(lambda r: union(leaf, list[r]))
        if d[1] == 1:
            return recursive(lambda r: union(None, {"v": leaf, "next": r}))
        return recursive(lambda r: union(leaf, {"kids": list[r], "tag": Literal["n"]}))
    raise AssertionError(k)


JUNK = [None, True, 0, 3, -1, 2.5, "", "boom", "toolongtext", "a", b"x", [], {}, [1, "a"], {"a": 1}, (1,)]


def draw_value(rng, d, wrong):
    """A value for description `d`: right, except that each part is wrong
    with probability `wrong`."""
    if rng.random() < wrong:
        return rng.choice(JUNK)
    k = d[0]
    if k == "int":
        return rng.randint(-3, 9)
    if k == "str":
        return rng.choice(WORDS)
    if k == "float":
        return rng.choice([0.5, -1.25, 3.0])
    if k == "bool":
        return rng.random() < 0.5
    if k == "none":
        return None
    if k == "lit":
        return rng.choice(d[1])
    if k == "ge":
        return d[1] + rng.randint(-1, 3)
    if k == "pred":
        return rng.randint(0, 9)
    if k == "text":
        return rng.choice(WORDS + ["boom", "sevenchr"])
    if k == "point":
        return Point(rng.randint(0, 3), rng.randint(-1, 3)) if rng.random() < 0.8 else (1, 2)
    if k == "notstr":
        return rng.choice([1, None, "s"])
    if k == "list":
        return [draw_value(rng, d[1], wrong) for _ in range(rng.randint(0, 3))]
    if k == "tuple":
        items = [draw_value(rng, x, wrong) for x in d[1]]
        if rng.random() < wrong:
            items = items[:-1]
        return tuple(items)
    if k in ("rec", "recx"):
        out = {}
        for key, x in d[1]:
            if rng.random() >= wrong / 2:
                out[key] = draw_value(rng, x, wrong)
        if k == "recx" or rng.random() < wrong / 2:
            for _ in range(rng.randint(0, 2)):
                out[rng.choice(["zz", "q", "x y", 7])] = draw_value(rng, d[2] if k == "recx" else ("int",), wrong)
        return out
    if k == "dict":
        return {rng.choice(["k", "l", "m", "n"]) if rng.random() > wrong else 5: draw_value(rng, d[1], wrong)
                for _ in range(rng.randint(0, 3))}
    if k == "set":
        # Numbers only: their hashes, and so a set's text, are the same in
        # every process.
        items = [rng.choice([1, 2, 3]) if rng.random() > wrong else rng.choice([2.5, -0.5])
                 for _ in range(rng.randint(0, 3))]
        return set(items)
    if k == "union":
        return draw_value(rng, rng.choice(d[1]), wrong)
    if k == "recursive":
        return draw_recursive(rng, d, wrong, 4)
    raise AssertionError(k)


def draw_recursive(rng, d, wrong, depth):
    form, leaf = d[1], d[2]
    if depth == 0 or rng.random() < 0.3:
        if form == 1:
            return None
        return draw_value(rng, leaf, wrong)
    if form == 0:
        return [draw_recursive(rng, d, wrong, depth - 1) for _ in range(rng.randint(1, 3))]
    if form == 1:
        node = {"v": draw_value(rng, leaf, wrong), "next": draw_recursive(rng, d, wrong, depth - 1)}
    else:
        node = {"kids": [draw_recursive(rng, d, wrong, depth - 1) for _ in range(rng.randint(0, 2))], "tag": "n"}
    if rng.random() < wrong:
        node.pop(rng.choice(sorted(node)))
    return node


def case(i):
    """The i-th (validator, value) pair."""
    rng = random.Random(SEED * 100003 + i)
    d = draw_schema(rng, rng.randint(1, 4))
    return Validator(build(d)), draw_value(rng, d, rng.choice([0.05, 0.15, 0.3]))


def jsonable(x):
    if isinstance(x, tuple):
        return [jsonable(y) for y in x]
    return x


def reports(validator, value):
    """(every failure, the fail-fast failure) as plain lists, or None for a
    member."""
    out = []
    for fail_fast in (False, True):
        try:
            validator.validate(value, fail_fast=fail_fast)
        except ValidationError as e:
            out.append([[x["code"], jsonable(x["path"]), x["expected"], x["value"]] for x in e.errors])
        else:
            out.append(None)
    return out


def compact(x):
    return json.dumps(x, separators=(",", ":"))


def load_fixture(fixture=None):
    """The file's seed, number of cases, and reports by case number (of
    this module's fixture, or of `fixture`, written the same way)."""
    lines = (fixture or FIXTURE).read_text(encoding="utf-8").splitlines()
    head = json.loads(lines[0])
    table = {}
    for line in lines[1:]:
        row = json.loads(line)
        table[row["case"]] = {"all": row["all"], "first": row["first"]}
    return head["seed"], head["cases"], table


def main():
    lines = [compact({"seed": SEED, "cases": CASES})]
    for i in range(CASES):
        validator, value = case(i)
        full, first = reports(validator, value)
        if full is None:
            continue
        lines.append(compact({"case": i, "all": full, "first": first}))
    FIXTURE.parent.mkdir(exist_ok=True)
    FIXTURE.write_text("\n".join(lines) + "\n", encoding="utf-8")
    print(f"{len(lines) - 1} refused values of {CASES} written to {FIXTURE}", file=sys.stderr)


if __name__ == "__main__":
    main()
