"""The matrix of `make bench-compare`, and the worker that runs it in one build.

bench/compare.py starts this file as a fresh process under one build's
interpreter (a venv holding that build of tessaron) and reads back what it
wrote.  The matrix is ordinary data: lists of scalars, enums and plain
objects; TypedDicts and dict records with and without constraints and
patterns; dataclasses in the shapes whose attribute reads differ (one type,
nested, two types alternating, predicate and enum fields, inheritance, many
methods, slots); NamedTuples; unions of records (four event records on a tag
key); recursive records as trees and chains, valid and failing; sets with
failures; JSON text; and the slowest decisions of `make bench` with a few
larger decision families.  Sizes are chosen so that one call takes about 0.1
to 5 ms (decisions: what they take).

Every row is a family (a schema and a value, built once per process and
shared by the family's rows) and a call on it.  A row's answer (the verdict,
"valid" or the number of errors, a digest of what `load` returned, a
decision) is computed before it is timed: bench/compare.py times a row only
where both builds give the same answer.  A family whose schema a build
cannot compile (an API the build lacks) answers "n/a" on each of its rows.
Only the public API is used.

Modes (a JSON job file names the mode and the rows, the results go to a
JSON file):

- check: each row's answer, and the best of its call and two more single
  calls (one, for a call of 0.2 s or more); the driver derives each row's
  loop count and number of samples from the slower build's figure;
- time: each row's answer again, a warm-up sample, then the row's samples
  of its loop count; the best sample's time per call (for a call of a
  second or more, the answer's own call is the one sample).  The collector
  is off while a family's rows are timed (what the family built is frozen
  out of it first), so no sample pays for a collection that the previous
  row's garbage triggered;
- count: under callgrind (bench/callgrind_region.c), each row's answer and
  one more call uninstrumented, then `reps` calls with instrumentation and
  collection on, dumped under the row's label.
"""

import enum
import gc
import hashlib
import json
import random
import sys
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Annotated, Literal, NamedTuple, Optional

import annotated_types as at
from typing_extensions import TypedDict

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import cases  # noqa: E402
from timing import loop_function  # noqa: E402

# The smoke run scales every size by this (bench/compare.py --smoke).
SCALE = {"value": 1.0}


def n_of(n):
    return max(4, int(n * SCALE["value"]))


# --- the classes ---------------------------------------------------------------


class Colour(enum.Enum):
    RED = "red"
    GREEN = "green"
    BLUE = "blue"
    BLACK = "black"


class Plain:
    def __init__(self, x, y):
        self.x = x
        self.y = y


@dataclass
class Inner:
    x: int
    y: str


@dataclass
class Flat:
    a: int
    b: str
    c: float
    d: bool
    e: list[int]
    f: int


@dataclass
class Row:
    a: int
    b: str
    c: float
    d: bool
    e: list[int]
    inner: Inner


@dataclass
class Left:
    id: int
    name: str
    score: float


@dataclass
class Right:
    id: int
    label: str
    flags: list[int]


def _non_negative(v):
    return v >= 0


def _short(v):
    return len(v) < 64


NonNegative = Annotated[int, at.Predicate(_non_negative)]


@dataclass
class Checked:
    a: NonNegative
    b: NonNegative
    c: Annotated[str, at.Predicate(_short)]
    d: float
    e: bool


@dataclass
class Painted:
    a: int
    b: str
    colour: Colour
    d: float


@dataclass
class Base:
    id: int
    name: str


@dataclass
class Middle(Base):
    score: float


@dataclass
class Leaf(Middle):
    active: bool
    inner: Inner


def _with_methods(name, annotations):
    """A dataclass with 40 methods beside its fields (class dicts to scan)."""
    ns = {f"method_{i}": (lambda self, i=i: i) for i in range(40)}
    ns["__annotations__"] = annotations
    ns["__module__"] = __name__
    return dataclass(type(name, (), ns))


Wide = _with_methods("Wide", {"id": int, "name": str, "score": float})
Broad = _with_methods("Broad", {"id": int, "label": str, "flags": list[int]})


@dataclass(slots=True)
class Slotted:
    a: int
    b: str
    c: float
    d: bool
    e: list[int]
    f: int


class InnerDict(TypedDict):
    x: int
    y: str


class RowDict(TypedDict):
    a: int
    b: str
    c: float
    d: bool
    e: list[int]
    inner: InnerDict


class Point(NamedTuple):
    x: int
    y: int
    label: str


# Patterns through a marker of our own (read by its `pattern` attribute).
EMAIL = Annotated[str, cases.Pattern(cases.EMAIL)]
DATE = Annotated[str, cases.Pattern(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z")]


class CheckedRecord(TypedDict):
    id: Annotated[int, at.Ge(0)]
    name: Annotated[str, at.MinLen(1), at.MaxLen(40)]
    email: EMAIL
    age: Annotated[int, at.Ge(18), at.Le(90)]
    score: Annotated[float, at.Ge(0), at.Le(100)]
    active: bool
    tags: Annotated[list[str], at.MaxLen(4)]
    parent: Optional[int]
    status: cases.Status
    created: DATE


# --- the families ----------------------------------------------------------------
# A family builds (schema, value); a row names a family and a call on it.

FAMILIES = {}
ROWS = []  # (name, family, call)

CALLS = {
    "is_valid": "v.is_valid(x)",
    "validate": "try:\n    v.validate(x)\nexcept ValidationError:\n    pass",
    "validate, fail_fast": "try:\n    v.validate(x, fail_fast=True)\nexcept ValidationError:\n    pass",
    "validate, errors read": "try:\n    v.validate(x)\nexcept ValidationError as e:\n    e.errors",
    "is_valid_json": "v.is_valid_json(x)",
    "validate_json": "try:\n    v.validate_json(x)\nexcept ValidationError:\n    pass",
    "validate_json, fail_fast": "try:\n    v.validate_json(x, fail_fast=True)\nexcept ValidationError:\n    pass",
    "load": "try:\n    v.load(x)\nexcept ValidationError:\n    pass",
}


def family(title, calls=("is_valid", "validate"), json_text=False):
    """Registers a family builder; its rows are `title: call` for each call."""

    def register(build):
        FAMILIES[title] = (build, json_text)
        for call in calls:
            ROWS.append((f"{title}: {call}", title, call))
        return build

    return register


def _records_schema():
    return {
        "id": int, "name": str, "email": str, "age": int, "score": float, "active": bool, "tags": list[str],
        "parent": Optional[int], "status": cases.Status, "created": str,
    }


def _constrained_schema():
    schema = _records_schema()
    schema.update({
        "id": Annotated[int, at.Ge(0)], "name": Annotated[str, at.MinLen(1), at.MaxLen(40)],
        "age": Annotated[int, at.Ge(18), at.Le(90)], "score": Annotated[float, at.Ge(0), at.Le(100)],
        "tags": Annotated[list[str], at.MaxLen(4)],
    })
    return schema


def _patterned_schema():
    schema = _records_schema()
    schema.update({"email": EMAIL, "created": DATE})
    return schema


# Lists of scalars and of plain objects.


@family("list[int], 100,000 items")
def _():
    return list[int], list(range(n_of(100_000)))


@family("list[str], 100,000 items")
def _():
    return list[str], [f"s{i % 1000}" for i in range(n_of(100_000))]


@family("list of 10,000 enum members")
def _():
    members = list(Colour)
    return list[Colour], [members[i % 4] for i in range(n_of(10_000))]


@family("list of 10,000 plain-class instances")
def _():
    return list[Plain], [Plain(i, "y") for i in range(n_of(10_000))]


# Records: TypedDicts and dict schemas, with and without constraints and patterns.


@family("10,000 TypedDict records")
def _():
    return list[cases.Record], cases.make_records(n_of(10_000))


@family("10,000 dict records")
def _():
    return list[_records_schema()], cases.make_records(n_of(10_000))


@family("10,000 dict records with constraints")
def _():
    return list[_constrained_schema()], cases.make_records(n_of(10_000))


@family("10,000 dict records with patterns")
def _():
    return list[_patterned_schema()], cases.make_records(n_of(10_000))


@family("10,000 TypedDict records with constraints and patterns")
def _():
    return list[CheckedRecord], cases.make_records(n_of(10_000))


@family("10,000 dict records, 1% bad", calls=("is_valid", "validate", "validate, fail_fast", "validate, errors read"))
def _():
    return list[_records_schema()], cases.make_bad_records(n_of(10_000))


@family("1,000 nested orders")
def _():
    return list[cases.Order], cases.make_orders(n_of(1_000))


@family("1,000 nested orders, 1% bad", calls=("validate", "validate, fail_fast"))
def _():
    return list[cases.Order], cases.make_bad_orders(n_of(1_000))


# Dataclasses and their neighbours, 10,000 objects each.


@family("dataclass, one type")
def _():
    return list[Flat], [Flat(i, "s", 1.0, True, [1, 2], i) for i in range(n_of(10_000))]


@family("dataclass with a nested dataclass")
def _():
    return list[Row], [Row(i, "s", 1.0, True, [1, 2], Inner(i, "t")) for i in range(n_of(10_000))]


@family("two dataclasses alternating, list[A | B]")
def _():
    from tessaron import union

    n = n_of(10_000)
    return list[union(Left, Right)], [Left(i, "n", 0.5) if i % 2 else Right(i, "l", [i]) for i in range(n)]


@family("tuple[A, B] items, 5,000 pairs")
def _():
    return list[tuple[Left, Right]], [(Left(i, "n", 0.5), Right(i, "l", [i])) for i in range(n_of(5_000))]


@family("dataclass with 3 predicate fields")
def _():
    return list[Checked], [Checked(i, i + 1, "short", 1.5, False) for i in range(n_of(10_000))]


@family("dataclass with an enum field")
def _():
    members = list(Colour)
    return list[Painted], [Painted(i, "s", members[i % 4], 2.5) for i in range(n_of(10_000))]


@family("3-level dataclass inheritance with a nested dataclass")
def _():
    return list[Leaf], [Leaf(i, "n", 0.5, True, Inner(i, "t")) for i in range(n_of(10_000))]


@family("two dataclasses of 40 methods alternating")
def _():
    from tessaron import union

    n = n_of(10_000)
    return list[union(Wide, Broad)], [Wide(i, "n", 0.5) if i % 2 else Broad(i, "l", [i]) for i in range(n)]


@family("dataclass with slots")
def _():
    return list[Slotted], [Slotted(i, "s", 1.0, True, [1, 2], i) for i in range(n_of(10_000))]


@family("TypedDict of the nested dataclass's shape")
def _():
    rows = [{"a": i, "b": "s", "c": 1.0, "d": True, "e": [1, 2], "inner": {"x": i, "y": "t"}}
            for i in range(n_of(10_000))]
    return list[RowDict], rows


@family("10,000 NamedTuples")
def _():
    return list[Point], [Point(i, -i, "p") for i in range(n_of(10_000))]


@family("10,000 NamedTuples, 1% bad", calls=("validate",))
def _():
    return list[Point], [Point(i, -i, 7 if i % 100 == 99 else "p") for i in range(n_of(10_000))]


# Unions of records.


def event_union():
    from tessaron import union

    ts = Annotated[int, at.Ge(0)]
    click = {"type": Literal["click"], "ts": ts, "x": int, "y": int}
    view = {"type": Literal["view"], "ts": ts, "page": str}
    error = {"type": Literal["error"], "ts": ts, "code": Annotated[int, at.Ge(100), at.Le(599)]}
    buy = {"type": Literal["purchase"], "ts": ts, "amount": float}
    return list[union(click, view, error, buy)]


def make_events(n):
    out = []
    for i in range(n):
        k = i % 4
        if k == 0:
            out.append({"type": "click", "ts": i, "x": i % 1920, "y": i % 1080})
        elif k == 1:
            out.append({"type": "view", "ts": i, "page": f"/page/{i % 100}"})
        elif k == 2:
            out.append({"type": "error", "ts": i, "code": 400 + i % 100})
        else:
            out.append({"type": "purchase", "ts": i, "amount": (i % 1000) / 8})
    return out


@family("40,000 events, union of 4 records on a tag key")
def _():
    return event_union(), make_events(n_of(40_000))


@family("10,000 items of an untagged union of 3 TypedDicts")
def _():
    from tessaron import union

    rng = random.Random(5)
    out = []
    for i in range(n_of(10_000)):
        k = i % 3
        if k == 0:
            out.append(cases.make_address(rng))
        elif k == 1:
            out.append(cases.make_order(rng, i)["customer"])
        else:
            out.append(cases.make_line_item(rng))
    return list[union(cases.Address, cases.Customer, cases.LineItem)], out


# Recursive records: trees and chains, valid and failing.


def node_schema():
    from tessaron import recursive

    return recursive(lambda r: {"v": int, "kids": list[r]})


def make_node_tree(depth, bad):
    """A tree of fan-out 3 (3,280 records at depth 7); bad(i) marks the records whose "v" is a str."""

    def mk(d, i):
        return {"v": "bad" if bad(i) else i, "kids": [mk(d - 1, i * 3 + k) for k in range(3)] if d else []}

    return mk(depth, 1)


def make_chain(depth, bottom):
    node = {"v": bottom, "kids": []}
    for i in range(depth - 1):
        node = {"v": i, "kids": [node]}
    return node


TREE_DEPTH = {"value": 7}


@family("recursive tree of 3,280 records, valid")
def _():
    return node_schema(), make_node_tree(TREE_DEPTH["value"], lambda i: False)


@family("recursive tree of 3,280 records, one bad leaf")
def _():
    return node_schema(), make_node_tree(TREE_DEPTH["value"], lambda i: i == 3 ** 7)


@family("recursive tree of 3,280 records, 1% bad")
def _():
    return node_schema(), make_node_tree(TREE_DEPTH["value"], lambda i: i % 100 == 0)


@family("recursive tree of 3,280 records, 14% bad")
def _():
    return node_schema(), make_node_tree(TREE_DEPTH["value"], lambda i: i % 7 == 0)


@family("recursive chain of 100 records, valid")
def _():
    return node_schema(), make_chain(100, 0)


@family("recursive chain of 100 records, failing at the bottom")
def _():
    return node_schema(), make_chain(100, "bad")


@family("union(int, {'a': X}) chain of 120 levels, failing at the bottom")
def _():
    from tessaron import recursive, union

    value = "bottom"
    for _ in range(120):
        value = {"a": value}
    return recursive(lambda x: union(int, {"a": x})), value


@family("recursive tree of 1,000 nodes (make bench's)")
def _():
    return cases._ours_tree(), cases.make_tree(n_of(1_000))


# Sets.


@family("set[int] of 10,000 items")
def _():
    return set[int], set(range(n_of(10_000)))


@family("set[int] with 1,000 failing elements of equal text", calls=("is_valid", "validate"))
def _():
    # Distinct NaN objects: each fails as "nan", and no value order tells them apart.
    return set[int], set(range(n_of(9_000))) | {float("nan") for _ in range(n_of(1_000))}


@family("set[int] with 1,000 failing str elements", calls=("validate",))
def _():
    return set[int], set(range(n_of(9_000))) | {f"s{i}" for i in range(n_of(1_000))}


# JSON text.

JSON_CALLS = ("is_valid_json", "validate_json", "load")


@family("JSON: 1,000 nested orders", calls=JSON_CALLS, json_text=True)
def _():
    return list[cases.Order], cases.make_orders(n_of(1_000))


@family("JSON: 10,000 dict records", calls=JSON_CALLS, json_text=True)
def _():
    return list[_records_schema()], cases.make_records(n_of(10_000))


@family("JSON: 40,000 events, union of 4 records on a tag key", calls=JSON_CALLS + ("validate_json, fail_fast",),
        json_text=True)
def _():
    return event_union(), make_events(n_of(40_000))


@family("JSON: recursive tree of 3,280 records", calls=JSON_CALLS, json_text=True)
def _():
    return node_schema(), make_node_tree(TREE_DEPTH["value"], lambda i: False)


@family("JSON: 100,000 ints", calls=("is_valid_json", "load"), json_text=True)
def _():
    return list[int], list(range(n_of(100_000)))


@family("JSON: 100,000 short distinct strs", calls=("validate_json", "load"), json_text=True)
def _():
    return list[str], [f"{i % 7}-{i:x}" for i in range(n_of(100_000))]


@family("JSON: 20,000 strs with an escaped non-ASCII character", calls=("load",), json_text=True)
def _():
    return list[str], [f"caf\u00e9 {i}" for i in range(n_of(20_000))]


@family("JSON: 10,000 dict records, 1% bad", calls=("validate_json",), json_text=True)
def _():
    return list[_records_schema()], cases.make_bad_records(n_of(10_000))


# Decisions: make bench's slowest-decisions questions, and three larger families.

DECISIONS = []  # (name, statement, namespace builder)


def decision(name, stmt):
    def register(build):
        DECISIONS.append((name, stmt, build))
        ROWS.append((f"decision: {name}", "decision: " + name, "decision"))
        return build

    return register


def _slowest():
    import run

    return run.slowest_questions()


_SLOWEST_CACHE = {}


def slowest_question(name):
    if "all" not in _SLOWEST_CACHE:
        _SLOWEST_CACHE["all"] = {q[0]: q for q in _slowest()}
    return _SLOWEST_CACHE["all"][name]


def _slowest_names():
    """The names of make bench's slowest questions, read from bench/run.py
    without building them (the driver lists the rows without tessaron)."""
    import ast

    tree = ast.parse((HERE / "run.py").read_text())
    fn = next(n for n in tree.body if isinstance(n, ast.FunctionDef) and n.name == "slowest_questions")
    assign = next(n for n in fn.body if isinstance(n, ast.Assign) and getattr(n.targets[0], "id", "") == "questions")
    return [ast.literal_eval(elt.elts[0]) for elt in assign.value.elts]


for _name in _slowest_names():
    ROWS.append((f"decision: {_name}", "slowest: " + _name, "slowest"))


@decision("400 literals p{i}x within a union of 400 patterns p{i}[a-z]+", "lits.relation_to(pats)")
def _():
    from tessaron import Regex, Validator, union

    n = 400
    return {"lits": Validator(Literal[tuple(f"p{i}x" for i in range(n))]),
            "pats": Validator(union(*[Annotated[str, Regex(f"p{i}[a-z]+")] for i in range(n)]))}


@decision("a recursive union of tagged tuples within a complement of 31 tuple unions", "left.relation_to(right)")
def _():
    from tessaron import Validator, complement, recursive, union

    class IE(enum.IntEnum):
        A = 1
        B = 2

    nan = float("nan")
    seconds = [14, 12, 13, 16, 2.0, 1, 4, True, -0.0, 2, "a", IE.A, 9, 18, 10, nan, 6, b"a", "b", 5, False, 3, 0,
               11, 17, 8, 19, 1.0]
    first = Literal[12, 13, 14, 16]
    left = recursive(lambda x: union(Literal[nan], *[tuple[Literal[i], x] for i in range(16)], tuple[Literal[19]]))
    right = complement(union(*[tuple[first, Literal[v]] for v in seconds], tuple[first, Literal[19, 7]],
                             tuple[first, Literal["b", 6, b"a"]], tuple[complement(Literal[12])]))
    return {"left": Validator(left), "right": right}


@decision("3,200 complements of (i or (i,)) without 3,200 one-item tuples, is_empty", "v.is_empty()")
def _():
    from tessaron import Validator, complement, intersection, union

    n = 3200
    a = intersection(*[complement(union(Literal[i], tuple[Literal[i]])) for i in range(n)])
    b = union(*[tuple[Literal[i]] for i in range(n)])
    return {"v": Validator(intersection(a, complement(b)))}


# --- building and answering ------------------------------------------------------


def build_family(key):
    """{"stmt ns": ..., "answer": {call: fn}} pieces for a family key, or raises."""
    from tessaron import ValidationError, Validator

    if key.startswith("slowest: "):
        name, stmt, ns, _answers = slowest_question(key[len("slowest: "):])
        return {"ns": dict(ns), "stmt": stmt}
    if key.startswith("decision: "):
        name = key[len("decision: "):]
        _, stmt, build = next(d for d in DECISIONS if d[0] == name)
        return {"ns": build(), "stmt": stmt}
    build, json_text = FAMILIES[key]
    schema, value = build()
    v = Validator(schema)
    x = json.dumps(value).encode() if json_text else value
    return {"ns": {"v": v, "x": x, "ValidationError": ValidationError}}


class Raised(str):
    """The answer of a call that raised something else than ValidationError."""


def outcome(fn):
    from tessaron import ValidationError

    try:
        got = fn()
    except ValidationError as e:
        return f"{len(e.errors)} errors"
    except Exception as e:  # noqa: BLE001 - any other exception is an answer too
        return Raised(f"raised {type(e).__name__}")
    return got


def answer(call, built):
    ns = built["ns"]
    if call in ("slowest", "decision"):
        got = outcome(lambda: eval(built["stmt"], {}, ns))
        return got if isinstance(got, Raised) else repr(got)
    v, x = ns["v"], ns["x"]
    if call in ("is_valid", "is_valid_json"):
        got = outcome(lambda: getattr(v, call)(x))
        return got if isinstance(got, Raised) else repr(got)
    if call == "load":
        got = outcome(lambda: ("loaded", v.load(x)))
        if isinstance(got, tuple):
            return "loaded " + hashlib.sha1(repr(got[1]).encode()).hexdigest()[:12]
        return got
    fail_fast = call in ("validate, fail_fast", "validate_json, fail_fast")
    method = v.validate_json if call.startswith("validate_json") else v.validate
    got = outcome(lambda: method(x, fail_fast=fail_fast))
    return "valid" if got is None else got


def statement(call, built):
    if call in ("slowest", "decision"):
        return built["stmt"]
    return CALLS[call]


def rows_by_family(names):
    """The selected rows grouped by family, in matrix order."""
    wanted = set(names)
    out = {}
    for name, fam, call in ROWS:
        if name in wanted:
            out.setdefault(fam, []).append((name, call))
    return out


def run_job(job):
    SCALE["value"] = job.get("scale", 1.0)
    if SCALE["value"] < 1:
        TREE_DEPTH["value"] = 5
    results = {}
    region = None
    if job["mode"] == "count":
        import ctypes

        region = ctypes.CDLL(job["region"])
        region.region_end.argtypes = [ctypes.c_char_p]
    for fam, rows in rows_by_family(job["rows"]).items():
        try:
            built = build_family(fam)
        except Exception as e:  # noqa: BLE001 - the build cannot compile this schema
            for name, _ in rows:
                results[name] = {"answer": "n/a", "reason": f"{type(e).__name__}: {e}"[:200]}
            continue
        gc.collect()
        gc.freeze()
        gc.disable()
        try:
            for name, call in rows:
                results[name] = run_row(job, name, call, built, region)
        finally:
            gc.enable()
            gc.unfreeze()
        del built
        gc.collect()
    return results


def run_row(job, name, call, built, region):
    timer = time.perf_counter
    t0 = timer()
    ans = answer(call, built)
    first = timer() - t0
    if isinstance(ans, Raised):  # nothing to time: the call fails
        return {"answer": str(ans), "raised": True}
    ns = built["ns"]
    names = sorted(ns)
    fn = loop_function(statement(call, built), names)
    values = [ns[k] for k in names]
    mode = job["mode"]
    if mode == "check":
        # The answer's call, and two more single calls when they are short.
        singles = [first] + ([fn(1, timer, *values) for _ in range(2)] if first < 0.2 else [])
        return {"answer": ans, "single": min(singles)}
    if mode == "count":
        reps = job["reps"][name]
        fn(1, timer, *values)  # first-use work of the loop itself stays outside
        region.region_begin()
        fn(reps, timer, *values)
        region.region_end(job["labels"][name].encode())
        return {"answer": ans}
    loops, samples = job["loops"][name], job["samples"][name]
    if samples == 0:  # a call of a second or more: the answer's call is the sample
        return {"answer": ans, "best": first}
    if job["warm"][name]:
        fn(loops, timer, *values)
    best = min(fn(loops, timer, *values) for _ in range(samples))
    return {"answer": ans, "best": best / loops}


def row_names():
    return [name for name, _, _ in ROWS]


# Objects allocated before the rows are built, sized by the job's seed, and
# kept: they shift where everything after them lands in memory.
PADDING = []


def main():
    job = json.loads(Path(sys.argv[1]).read_text())
    seed = job.get("seed", 0)
    if seed:
        rng = random.Random(seed)
        PADDING.extend(bytes(rng.randrange(1, 2048)) for _ in range(rng.randrange(1, 4000)))
    import _tessaron

    results = run_job(job)
    Path(sys.argv[2]).write_text(json.dumps({"module": _tessaron.__file__, "rows": results}))


if __name__ == "__main__":
    main()
