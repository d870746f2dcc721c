"""A union of records that each require one key with literal values of their
own reads that key's value (the tag) and walks the member it picks, and
only the members the tag cannot rule out; no verdict and no report changes.

The reference for a verdict is the same union with one more member that
admits nothing and shares every tag value: such a union has no tag table
and tries its members in order.  Reports are compared with a file made by
the build before the tag table (tests/tag_report_cases.py).
"""

import gc
import json
import typing
from typing import Annotated, Literal

import annotated_types as at
import pytest

import _tessaron
import tag_report_cases
from interpreter import cpython_only
import tessaron
from tessaron import ValidationError, Validator, recursive, union

Click = {"type": Literal["click"], "ts": Annotated[int, at.Ge(0)], "x": int, "y": int}
View = {"type": Literal["view"], "ts": Annotated[int, at.Ge(0)], "page": str}
Error = {"type": Literal["error"], "ts": Annotated[int, at.Ge(0)], "code": Annotated[int, at.Ge(100), at.Le(599)]}
Buy = {"type": Literal["purchase", 7], "ts": Annotated[int, at.Ge(0)], "amount": float}
EVENTS = (Click, View, Error, Buy)
ALL_TAGS = ("click", "view", "error", "purchase", 7)
def never(_):
    return False


# A record no value passes that no constructor reads as empty.
BLOCKER = {"type": Literal[ALL_TAGS], "never": Annotated[int, at.Predicate(never)]}


def in_order(*members):
    """The union tried member by member: its tags shared, so no tag table."""
    return Validator(union(*members, BLOCKER))


def verdict_of(call, value):
    try:
        call(value)
    except ValidationError:
        return False
    return True


def steps(call, value):
    before = _tessaron._walk_steps()
    call(value)
    return _tessaron._walk_steps() - before


# --- the reports ---------------------------------------------------------------

SEED, CASES, EXPECTED = tag_report_cases.load_fixture()
BLOCKS = 4


def test_fixture_matches_generator():
    assert (SEED, CASES) == (tag_report_cases.SEED, tag_report_cases.CASES)


@pytest.mark.parametrize("block", range(BLOCKS))
def test_reports_are_those_of_the_members_tried_in_order(block):
    mismatches = []
    for i in range(block, CASES, BLOCKS):
        validator, value = tag_report_cases.case(i)
        full, first = tag_report_cases.reports(validator, value)
        want = EXPECTED.get(i)
        if want is None:
            if full is not None:
                mismatches.append((i, "member refused", full))
            continue
        if full != want["all"] or first != want["first"]:
            mismatches.append((i, want, full, first))
    assert mismatches == []


@pytest.mark.parametrize("block", range(BLOCKS))
def test_generated_verdicts_agree_in_every_way(block):
    for i in range(block, CASES, BLOCKS):
        validator, value = tag_report_cases.case(i)
        member = i not in EXPECTED
        assert validator.is_valid(value) is member, i
        assert (value in validator) is member, i
        try:
            text = json.dumps(value)
        except (TypeError, ValueError):
            continue
        assert validator.is_valid_json(text) is validator.is_valid(json.loads(text)), (i, text)


# --- the tag picks the member --------------------------------------------------


def test_a_value_walks_the_member_its_tag_picks_whatever_the_union_size():
    # Work counters: a value of the last member costs the walk of that
    # member alone, with four members or with forty.
    few = Validator(union(*EVENTS))
    many = Validator(union(*EVENTS, *({"type": Literal[f"k{i}"], "n": int} for i in range(36))))
    values = [{"type": "purchase", "ts": 1, "amount": 2.5}, {"type": "click", "ts": 1, "x": 1, "y": 2},
              {"type": "view", "ts": 1, "page": "p"}, {"type": "error", "ts": 1, "code": 404}]
    walked = 0
    for value in values:
        walked += steps(few.is_valid, value)
        assert steps(few.is_valid, value) == steps(many.is_valid, value)
        assert steps(few.is_valid_json, json.dumps(value)) == steps(many.is_valid_json, json.dumps(value))
    # Without a table (a tag value shared), the members are tried in order.
    assert sum(steps(in_order(*EVENTS).is_valid, value) for value in values) > walked


@pytest.mark.parametrize("tag, member", [
    ("click", True), ("view", False), ("zz", False), (7, False), (7.0, False), (True, False), (None, False),
])
def test_the_tag_only_speeds_the_verdict(tag, member):
    v = Validator(union(*EVENTS))
    value = {"type": tag, "ts": 3, "x": 1, "y": 2}
    assert v.is_valid(value) is member
    assert in_order(*EVENTS).is_valid(value) is member
    doc = json.dumps(value)
    assert v.is_valid_json(doc) is member
    assert verdict_of(v.load, doc) is member


def test_a_picked_member_that_refuses_leaves_the_members_the_tag_cannot_rule_out():
    # The value's tag picks Click, which refuses it; a record whose tag is
    # optional, one whose tag is any str, and a dict member can still admit it.
    optional_tag = {"type?": Literal["click"], "page": str}
    any_str_tag = {"type": str, "code": int}
    members = (Click, View, optional_tag, any_str_tag, typing.Dict[str, str])
    v = Validator(union(*members))
    for value in [
        {"type": "click", "page": "p"},
        {"type": "click", "code": 5},
        {"type": "click", "z": "s"},
        {"type": "view", "code": 5},
        {"type": "nope", "page": "p"},
        {"type": "click", "ts": 1, "x": 1},
        {"type": 7, "code": 5},
    ]:
        expected = in_order(*members).is_valid(value)
        assert v.is_valid(value) is expected, value
        assert v.is_valid_json(json.dumps(value)) is expected, value


def test_members_sharing_a_tag_value_get_no_table():
    a = {"kind": Literal["x", "y"], "n": int}
    b = {"kind": Literal["y"], "s": str}
    v = Validator(union(a, b))
    for value in ({"kind": "y", "s": "t"}, {"kind": "y", "n": 1}):
        assert v.is_valid(value) is True
    # A value both refuse: each member is walked, the union's level and
    # theirs (as each walks it alone).
    value = {"kind": "y"}
    assert steps(v.is_valid, value) == 1 + steps(Validator(a).is_valid, value) + steps(Validator(b).is_valid, value)


@pytest.mark.parametrize("value", [
    {"type": "click", "ts": 0, "x": 1, "y": 2, "extra": 1},
    {"type": "view", "ts": 0, "page": "p", "extra": 1},
    {"type": "view", "ts": 0, "page": "p", "x": 1, "y": 2},
])
def test_open_and_closed_records(value):
    closed = (Click, View)
    opened = (Click, {**View, str: int})
    for members in (closed, opened):
        expected = in_order(*members).is_valid(value)
        assert Validator(union(*members)).is_valid(value) is expected
        assert Validator(union(*members)).is_valid_json(json.dumps(value)) is expected


def test_a_member_behind_recursion():
    # A tagged union inside its own records, and a member that is a back edge.
    node = recursive(lambda r: union(Click, {"type": Literal["node"], "kids": list[r]}))
    tree = {"type": "node", "kids": [{"type": "click", "ts": 1, "x": 1, "y": 1},
                                     {"type": "node", "kids": [{"type": "view", "ts": 1, "page": "p"}]}]}
    v = Validator(node)
    assert v.is_valid(tree) is False
    assert v.is_valid_json(json.dumps(tree)) is False
    tree["kids"][1]["kids"] = []
    assert v.is_valid(tree) is True
    assert v.is_valid_json(json.dumps(tree)) is True
    behind = recursive(lambda r: {"type": Literal["leaf"], "up": union(None, r, View)})
    value = {"type": "leaf", "up": {"type": "view", "ts": 1, "page": "p"}}
    assert Validator(behind).is_valid(value) is True
    assert Validator(behind).is_valid({"type": "leaf", "up": {"type": "leaf", "up": None}}) is True
    assert Validator(behind).is_valid({"type": "leaf", "up": {"type": "view"}}) is False


# --- no code of the user's runs for the tag --------------------------------------

CALLS = []


class RecordingStr(str):
    def __eq__(self, other):
        CALLS.append("eq")
        return str.__eq__(self, other)

    def __hash__(self):
        CALLS.append("hash")
        return str.__hash__(self)


class RecordingInt(int):
    def __eq__(self, other):
        CALLS.append("eq")
        return int.__eq__(self, other)

    def __hash__(self):
        CALLS.append("hash")
        return int.__hash__(self)


@pytest.mark.parametrize("tag", [RecordingStr("click"), RecordingInt(7), True, 7.0, 1])
def test_tags_of_other_types_run_no_code_and_are_no_tag(tag):
    v = Validator(union(*EVENTS))
    value = {"type": tag, "ts": 1, "x": 1, "y": 2, "amount": 1.5}
    CALLS.clear()
    assert v.is_valid(value) is False
    assert in_order(*EVENTS).is_valid(value) is False
    assert CALLS == []


class CollidingKey:
    """A dict key that hashes as the tag key and compares by code of its own."""

    def __init__(self, equal):
        self.equal = equal

    def __hash__(self):
        return hash("type")

    def __eq__(self, other):
        CALLS.append("key-eq")
        return self.equal


@pytest.mark.parametrize("equal", [False, True])
def test_a_dict_key_with_an_equality_of_its_own(equal):
    # The dict lookup of the tag runs that key's `__eq__`, as the record
    # checks' own lookups do; the verdict is the members' in order.
    v = Validator(union(*EVENTS))
    value = {CollidingKey(equal): 1, "type": "view", "ts": 1, "page": "p"}
    expected = in_order(*EVENTS).is_valid(value)
    CALLS.clear()
    assert v.is_valid(value) is expected
    assert verdict_of(v.validate, value) is expected
    value = {"type": "view", "ts": 1, "page": "p", CollidingKey(equal): 1}
    assert v.is_valid(value) is in_order(*EVENTS).is_valid(value)


# --- a dict changed while it is checked -------------------------------------------


@pytest.mark.parametrize("first, second", [("a", "b"), ("b", "a")])
def test_a_predicate_that_changes_the_tag(first, second):
    # The picked member's predicate rewrites the dict's tag: the members
    # after it are then tried on the dict as it now is, as in order.  One
    # of the two orders puts the member of the new tag after the picked one.
    def retag(n):
        box["value"]["kind"] = second
        return False

    picked = {"kind": Literal[first], "n": Annotated[int, at.Predicate(retag)]}
    other = {"kind": Literal[second], "n": int}
    blocker = {"kind": Literal["a", "b"], "z": Annotated[int, at.Predicate(never)]}
    box = {}
    results = []
    for v in (Validator(union(picked, other)), Validator(union(picked, other, blocker))):
        box["value"] = {"kind": first, "n": 1}
        results.append(v.is_valid(box["value"]))
    assert results[0] is results[1]


class Clearer:
    """Clears a dict when it is collected."""

    def __init__(self, target):
        self.target = target

    def __del__(self):
        self.target.clear()


@pytest.mark.parametrize("how", ["predicate", "finaliser"])
def test_a_dict_emptied_while_its_member_reads_it(how):
    # The picked member's first field runs code that empties the dict (its
    # items were being read in place): the fields after it are looked up
    # in the dict as it now is, and the value is refused, as in order.
    def empty(n):
        if how == "predicate":
            box["value"].clear()
        else:
            cycle = [Clearer(box["value"])]
            cycle.append(cycle)
            del cycle
            gc.collect()
        return True

    member = {"a": Annotated[int, at.Predicate(empty)], "b": int, "kind": Literal["k"], "z": str}
    other = {"kind": Literal["o"], "n": int}
    blocker = {"kind": Literal["k", "o"], "q": Annotated[int, at.Predicate(never)]}
    box = {}
    results = []
    for schema, wrap in [(union(member, other), lambda d: d), (list[union(member, other)], lambda d: [d]),
                         (union(member, other, blocker), lambda d: d)]:
        box["value"] = {"kind": "k", "a": 1, "b": 2, "z": "s" * 100}
        results.append(Validator(schema).is_valid(wrap(box["value"])))
    assert results == [False, False, False]


@cpython_only("no gc.get_threshold")
def test_a_dict_cleared_by_a_finaliser_while_collected():
    # A finaliser run by an allocation of the walk empties the dict.
    class Clearer:
        def __del__(self):
            target.clear()

    v = Validator(list[union(*EVENTS)])
    old = gc.get_threshold()
    try:
        gc.set_threshold(1)
        for _ in range(20):
            target = {"type": "error", "ts": 1, "code": 404}
            cycle = [Clearer()]
            cycle.append(cycle)
            del cycle
            verdict = v.is_valid([target])
            assert verdict in (True, False)
            assert verdict_of(v.validate, [{"type": "view", "ts": 1, "page": "p"}]) is True
    finally:
        gc.set_threshold(*old)


# --- JSON: the tag anywhere, and the last value of a key ----------------------------

JSON_DOCUMENTS = [
    '{"type": "click", "ts": 1, "x": 1, "y": 2}',
    '{"ts": 1, "x": 1, "y": 2, "type": "click"}',
    '{"x": 1, "type": "view", "ts": 1, "page": "p"}',
    '{"type": "click", "ts": 1, "page": "p"}',
    '{"type": "click", "ts": 1, "page": "p", "type": "view"}',
    '{"type": "view", "ts": 1, "page": "p", "type": "click"}',
    '{"type": "click", "ts": 1, "x": 1, "y": 2, "type": "click"}',
    '{"type": "click", "ts": 1, "x": 1, "y": 2, "type": "nope"}',
    '{"type": "nope", "ts": 1, "x": 1, "y": 2, "type": "click"}',
    '{"type": "click", "ts": -1, "x": 1, "y": 2, "ts": 1}',
    '{"type": "click", "ts": 1, "x": 1, "y": 2, "ts": -1}',
    '{"type": "click", "zz": 1, "type": "view", "ts": 1, "page": "p"}',
    '{"type": "purchase", "ts": 1, "amount": 1.5}',
    '{"type": 7, "ts": 1, "amount": 1.5}',
    '{"type": 7.0, "ts": 1, "amount": 1.5}',
    '{"type": true, "ts": 1, "amount": 1.5}',
    '{"type": 12345678901234567890, "ts": 1, "amount": 1.5}',
    '{"type": ["click"], "ts": 1, "x": 1, "y": 2}',
    '{"type": {"a": 1}, "ts": 1}',
    '{"type": null}',
    '{"ts": 1, "x": 1, "y": 2}',
    '{}',
    '[]',
    '"click"',
    '{"type": "cl\\u0069ck", "ts": 1, "x": 1, "y": 2}',
    '{"\\u0074ype": "click", "ts": 1, "x": 1, "y": 2}',
]


# (schema, the document placed in it)
JSON_PLACES = [
    pytest.param(union(*EVENTS), lambda doc: doc, id="alone"),
    pytest.param(list[union(*EVENTS)], lambda doc: f"[{doc}, {doc}]", id="items"),
    pytest.param({"e": union(*EVENTS, None)}, lambda doc: f'{{"e": {doc}}}', id="field"),
]


@pytest.mark.parametrize("schema, place", JSON_PLACES)
@pytest.mark.parametrize("doc", JSON_DOCUMENTS)
def test_json_tags_anywhere_and_repeated(schema, place, doc):
    v = Validator(schema)
    text = place(doc)
    value = json.loads(text)
    expected = v.is_valid(value)
    assert v.is_valid_json(text) is expected
    assert v.is_valid_json(" " * (256 * 1024) + text) is expected
    assert verdict_of(v.load, text) is expected
    assert verdict_of(v.validate_json, text) is expected
    if place(doc) == doc:
        assert in_order(*EVENTS).is_valid(value) is expected
    for cut in range(len(text)):
        try:
            part = json.loads(text[:cut])
        except ValueError:
            assert v.is_valid_json(text[:cut]) is False
            continue
        assert v.is_valid_json(text[:cut]) is v.is_valid(part)


def test_a_repeated_tag_in_load_checks_the_objects():
    # The one pass gives up at a second tag that picks another member; load
    # then checks the objects it has built, and answers as validate would.
    v = Validator(list[union(*EVENTS)])
    good = '[{"type": "click", "ts": 1, "page": "p", "type": "view"}]'
    assert v.load(good) == [{"type": "view", "ts": 1, "page": "p"}]
    bad = '[{"type": "view", "ts": 1, "page": "p", "type": "click"}]'
    with pytest.raises(ValidationError) as info:
        v.load(bad)
    with pytest.raises(ValidationError) as direct:
        v.validate(json.loads(bad))
    assert str(info.value) == str(direct.value)
