"""`validate` of a member does the work of `is_valid`; a refused value is
walked again for its report, and when that walk finds nothing (code of the
user's answered otherwise the second time) the report still names a
failure.

`_walk_steps()` counts the walk levels entered on this thread, so the
checks below are on work, not time.
"""

import json
from typing import Annotated, Literal

import annotated_types as at
import pytest

import _tessaron
from tessaron import ValidationError, Validator, recursive, union


def steps(call):
    before = _tessaron._walk_steps()
    call()
    return _tessaron._walk_steps() - before


def is_even(x):
    return x % 2 == 0


Click = {"type": Literal["click"], "ts": Annotated[int, at.Ge(0)], "x": int, "y": int}
View = {"type": Literal["view"], "ts": Annotated[int, at.Ge(0)], "page": str}
Buy = {"type": Literal["purchase"], "ts": Annotated[int, at.Ge(0)], "amount": float}
EVENTS = [
    {"type": "click", "ts": 1, "x": 2, "y": 3},
    {"type": "view", "ts": 2, "page": "/"},
    {"type": "purchase", "ts": 3, "amount": 1.5},
] * 20
Tree = recursive(lambda r: union(int, {"kids": list[r], "tag": str}))

# (schema, member) pairs whose recording walk did more than the verdict walk.
MEMBERS = {
    "union of records": (list[union(Click, View, Buy)], EVENTS),
    # A predicate: JSON is parsed first, then checked as a Python value.
    "union of records, a predicate": (
        list[union(Click, View, {"type": Literal["purchase"], "ts": Annotated[int, is_even], "amount": float})],
        [dict(e, ts=2) for e in EVENTS],
    ),
    "nested lists of records": (list[{"id": int, "items": list[{"n": Annotated[int, is_even]}]}],
                                [{"id": i, "items": [{"n": 2 * j} for j in range(5)]} for i in range(20)]),
    "recursion": (Tree, {"kids": [1, {"kids": [2, 3], "tag": "b"}, {"kids": [], "tag": "c"}], "tag": "a"}),
    "optional record": (list[union(None, {"a": int})], [None, {"a": 1}] * 10),
}


@pytest.mark.parametrize("schema, value", MEMBERS.values(), ids=MEMBERS.keys())
def test_validate_of_a_member_walks_what_is_valid_walks(schema, value):
    v = Validator(schema)
    verdict = steps(lambda: v.is_valid(value))
    assert steps(lambda: v.validate(value)) == verdict
    assert steps(lambda: v.ensure(value)) == verdict


@pytest.mark.parametrize("schema, value", MEMBERS.values(), ids=MEMBERS.keys())
def test_validate_json_of_a_member_walks_what_a_verdict_walks(schema, value):
    # Checked as the document is read (as is_valid_json does), or parsed
    # and then walked as is_valid walks the parsed value.
    doc = json.dumps(value)
    v = Validator(schema)
    verdicts = {steps(lambda: v.is_valid_json(doc)), steps(lambda: v.is_valid(json.loads(doc)))}
    assert steps(lambda: v.validate_json(doc)) in verdicts
    assert steps(lambda: v.load(doc)) in verdicts


def failing_first(outcome):
    calls = [0]

    def p(x):
        calls[0] += 1
        if calls[0] == 1:
            if outcome == "raise":
                raise ValueError("once")
            return False
        return True

    return p


OUTCOMES = {
    "raise": ("predicate_error", "a predicate that does not raise (raised ValueError: once)"),
    "false": ("predicate_failed", "a passing predicate"),
}

# The predicate fails on its first call, in the verdict walk, and passes in
# the walk that records: (schema of a predicate, value, path, value shown).
ROOTS = {
    "list": (lambda p: list[Annotated[int, p]], [3, 4], (0,), "3"),
    "union": (lambda p: union(str, list[Annotated[int, p]]), [3, 4], (0,), "3"),
    "union of records": (
        lambda p: list[union({"k": Literal[1]}, {"k": Literal[2], "v": Annotated[int, p]})],
        [{"k": 1}, {"k": 2, "v": 5}],
        (1, "v"),
        "5",
    ),
    # A set's element has the set's path; what is below it, its own.
    "tuple in a set": (lambda p: set[tuple[int, Annotated[int, p]]], {(1, 2)}, (1,), "2"),
}


@pytest.mark.parametrize("outcome", OUTCOMES.keys())
@pytest.mark.parametrize("schema, value, path, shown", ROOTS.values(), ids=ROOTS.keys())
def test_a_predicate_the_verdict_walk_saw_fail_is_the_report(outcome, schema, value, path, shown):
    code, expected = OUTCOMES[outcome]
    v = Validator(schema(failing_first(outcome)))
    with pytest.raises(ValidationError) as info:
        v.validate(value)
    assert [(e["code"], e["path"], e["expected"], e["value"]) for e in info.value.errors] == [
        (code, path, expected, shown)
    ]


class Flips:
    """Equal to anything from its second comparison on."""

    def __init__(self):
        self.asked = 0

    def __eq__(self, other):
        self.asked += 1
        return self.asked > 1

    __hash__ = object.__hash__

    def __repr__(self):
        return "Flips()"


@pytest.mark.parametrize("fail_fast", [False, True])
def test_a_value_refused_then_admitted_is_reported_as_changed(fail_fast):
    # No predicate failed: the value answered otherwise the second time,
    # which is no member and no error without a failure.
    v = Validator(list[Literal[Flips()]])
    value = [Flips()]
    with pytest.raises(ValidationError) as info:
        v.validate(value, fail_fast=fail_fast)
    errors = [(e["code"], e["path"]) for e in info.value.errors]
    if fail_fast:
        # One walk, which refused it.
        assert errors == [("literal_error", (0,))]
    else:
        assert errors == [("mutated_during_validation", ())]


@pytest.mark.parametrize("root", [list, tuple])
def test_a_refused_list_is_recorded_from_its_first_failing_item(root):
    # The items before it passed the verdict walk: walking them again to
    # record nothing would double the work of a list refused at its end.
    v = Validator(list[{"a": int, "b": list[int]}] if root is list else tuple[{"a": int, "b": list[int]}, ...])
    value = root([{"a": i, "b": [i]} for i in range(1000)] + [{"a": "x", "b": [1]}, {"a": 2, "b": ["y"]}])
    verdict = steps(lambda: v.is_valid(value))
    with pytest.raises(ValidationError) as info:
        v.validate(value)
    assert [(e["code"], e["path"]) for e in info.value.errors] == [("int_type", (1000, "a")), ("int_type", (1001, "b", 0))]
    assert steps(lambda: pytest.raises(ValidationError, v.validate, value)) < verdict + 20


def chain_of_records(depth, bottom):
    node = {"v": bottom, "kids": []}
    for i in range(depth):
        node = {"v": i, "kids": [node]}
    return node


# Dicts refused against a record or dict root, reached through a back edge
# or not: (schema, value, the failures).
REFUSED_DICTS = {
    "recursive records": (
        recursive(lambda r: {"v": int, "kids": list[r]}),
        chain_of_records(30, "bad"),
        [("int_type", ("kids", 0) * 30 + ("v",))],
    ),
    "dict of records": (
        dict[str, {"a": int, "b": list[str]}],
        {"x": {"a": 1, "b": ["c"]}, "y": {"a": 2, "b": ["d", 3]}},
        [("string_type", ("y", "b", 1))],
    ),
}


@pytest.mark.parametrize("schema, value, failures", REFUSED_DICTS.values(), ids=REFUSED_DICTS.keys())
def test_a_refused_dict_is_walked_once_by_the_walk_that_records_it(schema, value, failures):
    # The mapping check's walk that records begins with a verdict pass over
    # the whole dict: a verdict walk before it would walk the dict twice.
    # validate_json builds the document, then walks the parsed value that
    # way alone, as validate does.
    v = Validator(schema)
    doc = json.dumps(value)
    with pytest.raises(ValidationError) as info:
        v.validate(value)
    assert [(e["code"], e["path"]) for e in info.value.errors] == failures
    recording = steps(lambda: pytest.raises(ValidationError, v.validate_json, doc))
    assert steps(lambda: pytest.raises(ValidationError, v.validate, value)) == recording


def test_a_refused_set_is_walked_from_its_first_failing_element():
    # Its elements are tested in place up to the first that fails, which the
    # walk that records goes on from: the ones before it would record
    # nothing.  (Floats come after these ints in a set's order.)
    v = Validator(set[int])
    value = set(range(100)) | {0.5, 1.5}
    first = next(i for i, x in enumerate(value) if isinstance(x, float))
    assert first == 100
    with pytest.raises(ValidationError) as info:
        v.validate(value)
    assert [(e["code"], e["value"]) for e in info.value.errors] == [("int_type", "0.5"), ("int_type", "1.5")]
    # The set's level, and one for each element from the first failing one.
    assert steps(lambda: pytest.raises(ValidationError, v.validate, value)) == 1 + len(value) - first
    # A member: tested in place throughout, as is_valid tests it.
    member = set(range(100))
    assert steps(lambda: v.validate(member)) == steps(lambda: v.is_valid(member))
