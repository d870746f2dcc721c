"""Generated unions of records told apart by a tag, and invalid values, for
the report differential test of tagged unions (tests/test_tag_union.py).

`case(i)` builds the i-th (validator, value) pair from a fixed seed: a
union of two to five records that each require the key "t" with literal
values of their own (strs and ints), their other fields drawn from the
descriptions of report_cases.py, some records open (a catch-all str key),
sometimes a member the tag cannot skip (a record whose tag is optional, a
record whose tag is any str, None, a list, a record with a predicate before
its tag), sometimes a second record sharing a tag value (no tag table),
sometimes the union nested in a field of its own records through
recursion, or one union in another.  The value is a record of one of the
members, right most of the time, with a tag that is right, missing, of
another member, of none, or of another type now and then.  Only refused
values are kept by the test; as in report_cases.py, nothing shares an
object and no predicate answers differently for the same value.

`python tests/tag_report_cases.py` writes the reports of the build
installed into tests/data/tag_report_cases.json (made by the build before
the tag table: the reports of a tagged union are those of its members
tried in order).
"""

import pathlib
import random
import sys
from typing import Annotated, Literal

import annotated_types as at

import report_cases
from report_cases import build, draw_schema, draw_value, reports  # noqa: F401  (re-exported for the test)
from tessaron import Validator, recursive, union

SEED = 20261212
CASES = 2000
FIXTURE = pathlib.Path(__file__).parent / "data" / "tag_report_cases.json"

TAGS = ["a", "b", "c", "d", "e", "", 0, 1, 2, 7]
FIELDS = ["id", "name", "tags", "x", "v"]


def even(n):
    return n % 2 == 0


def draw_union(rng, depth):
    """A description: ("tagged", members, extras, shared, nest) where a
    member is (tags, fields, open); fields are (key, optional, description)."""
    tags = rng.sample(TAGS, len(TAGS))
    members = []
    at_ = 0
    for _ in range(rng.randint(2, 5)):
        take = rng.randint(1, 2)
        fields = tuple((k, rng.random() < 0.2, draw_schema(rng, depth - 1))
                       for k in rng.sample(FIELDS, rng.randint(0, 3)))
        members.append((tuple(tags[at_:at_ + take]), fields, rng.random() < 0.3))
        at_ += take
    extras = tuple(rng.sample(["none", "list", "opt", "anystr", "pred"], rng.choice([0, 0, 0, 1, 2])))
    shared = rng.random() < 0.15
    nest = rng.choice(["", "", "", "recursive", "inner"]) if depth > 1 else ""
    return ("tagged", tuple(members), extras, shared, nest)


def build_member(m, extra_field=None):
    tags, fields, is_open = m
    spec = {"t": Literal[tags]}
    for key, optional, d in fields:
        spec[key + ("?" if optional else "")] = build(d)
    if extra_field is not None:
        spec[extra_field[0]] = extra_field[1]
    if is_open:
        spec[str] = int
    return spec


EXTRAS = {
    "none": None,
    "list": list[int],
    "opt": {"t?": Literal["a", 1], "id": int},
    "anystr": {"t": str, "name?": str},
    "pred": {"t": Literal["z"], "n": Annotated[int, at.Predicate(even)]},
}


def build_union(d, inner=None):
    _, members, extras, shared, nest = d
    parts = [build_member(m) for m in members]
    parts += [EXTRAS[e] for e in extras]
    if shared:
        parts.append(build_member(((members[0][0][0],), (("id", False, ("int",)),), False)))
    if inner is not None:
        parts.append(inner)
    if nest == "recursive":
        return recursive(lambda r: union(*parts, {"t": Literal["r"], "next": list[r]}))
    if nest == "inner":
        # One tagged union as a field of another's record.
        sub = build_union(("tagged", members[:2], (), False, ""))
        return union(*parts, {"t": Literal["w"], "inner": sub})
    return union(*parts)


FOREIGN_TAGS = ["zz", 3, True, False, 1.0, None, [1], "A"]


def draw_record(rng, d, wrong, depth=3):
    _, members, extras, shared, nest = d
    choice = rng.random()
    if nest == "recursive" and choice < 0.2 and depth > 0:
        out = {"t": "r", "next": [draw_record(rng, d, wrong, depth - 1) for _ in range(rng.randint(0, 2))]}
    elif nest == "inner" and choice < 0.2:
        out = {"t": "w", "inner": draw_record(rng, ("tagged", members[:2], (), False, ""), wrong)}
    else:
        tags, fields, is_open = rng.choice(members)
        out = {"t": rng.choice(tags)}
        for key, optional, f in fields:
            if not optional or rng.random() < 0.5:
                out[key] = draw_value(rng, f, wrong)
        if is_open and rng.random() < 0.3:
            out[rng.choice(["q", "zz"])] = rng.choice([1, "s"])
    # Now and then a wrong tag, a missing one, or an extra key.
    r = rng.random()
    if r < wrong / 2:
        out["t"] = rng.choice(FOREIGN_TAGS + [rng.choice(m[0]) for m in members])
    elif r < wrong * 0.7:
        out.pop("t", None)
    elif r < wrong:
        out[rng.choice(["zz", "id", "n"])] = rng.choice(report_cases.JUNK)
    return out


def case(i):
    """The i-th (validator, value) pair."""
    rng = random.Random(SEED * 100003 + i)
    d = draw_union(rng, rng.randint(1, 3))
    wrong = rng.choice([0.1, 0.3, 0.5])
    value = draw_record(rng, d, wrong)
    if rng.random() < 0.3:
        value = [value, draw_record(rng, d, wrong)]
        return Validator(list[build_union(d)]), value
    return Validator(build_union(d)), value


def load_fixture():
    return report_cases.load_fixture(FIXTURE)


def main():
    lines = [report_cases.compact({"seed": SEED, "cases": CASES})]
    for i in range(CASES):
        validator, value = case(i)
        full, first = reports(validator, value)
        if full is None:
            continue
        lines.append(report_cases.compact({"case": i, "all": full, "first": first}))
    FIXTURE.parent.mkdir(exist_ok=True)
    FIXTURE.write_text("\n".join(lines) + "\n", encoding="utf-8")
    print(f"{len(lines) - 1} refused values of {CASES} written to {FIXTURE}", file=sys.stderr)


if __name__ == "__main__":
    main()
