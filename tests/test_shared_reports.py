"""What `validate` reports for a value that shares objects: the failures of
its tree copy, the same list in the same order, at the work of that copy.

A value that holds one object at several places (a list holding the same
list twice, a parsed document with anchors) has as many paths as its tree
copy, where each place holds a copy of its own.  The collecting walk reports
every failing path; the walk's memory of failing walks already reported at
a path (an intersection's members reaching one child under two nodes that
lead to the same definition) must tell the walks of the shared object at one
path from those at another, as the tree copy's distinct objects are told
apart, or each failure is reported once per path that reaches the object
again: the square of the paths.  `_walk_steps()` counts the walk levels
entered, so the bounds below are on work, not time.
"""

import random
from typing import Any

import pytest

import _tessaron
from tessaron import ValidationError, Validator, complement, intersection, recursive, union


def tree_copy(value):
    """The value with every list, tuple, dict and frozenset copied at each
    place it is held (scalars are not copied)."""
    kind = type(value)
    if kind is list:
        return [tree_copy(x) for x in value]
    if kind is tuple:
        return tuple(tree_copy(x) for x in value)
    if kind is dict:
        return {tree_copy(k): tree_copy(x) for k, x in value.items()}
    if kind is frozenset:
        return frozenset(tree_copy(x) for x in value)
    return value


def report(schema, value, **kwargs):
    """The failures of `validate` and the walk levels it entered."""
    before = _tessaron._walk_steps()
    with pytest.raises(ValidationError) as info:
        schema.validate(value, **kwargs)
    errors = [(e["code"], e["path"], e["expected"], e["value"]) for e in info.value.errors]
    return errors, _tessaron._walk_steps() - before


def memo_entries(call):
    before = _tessaron._walk_memo_counts()[0]
    call()
    return _tessaron._walk_memo_counts()[0] - before


# Each level is an int, or a list (record) whose items are this schema under
# one member of an intersection and this schema or a str under the other.
ONE_ITEM = recursive(lambda r: union(int, intersection([r], [union(r, str)])))


def test_a_value_at_two_paths_reports_the_failures_of_its_tree_copy():
    shared = [None]
    errors, _ = report(ONE_ITEM, [shared, shared])
    copy, _ = report(ONE_ITEM, [[None], [None]])
    assert errors == copy
    assert [(code, path) for code, path, _, _ in errors] == [
        ("union_error", (0, 0)), ("union_error", (0, 0)), ("union_error", (1, 0)), ("union_error", (1, 0))]


TWO_ITEMS = recursive(lambda r: union(int, intersection([r, r], [union(r, str), union(r, str)])))
TWO_KEYS = recursive(lambda r: union(int, intersection({"n": r, "m": r}, {"n": union(r, str), "m": union(r, str)})))
SHARING_AT_EVERY_LEVEL = {
    "lists": (TWO_ITEMS, lambda v: [v, v]),
    "records": (TWO_KEYS, lambda v: {"n": v, "m": v}),
}


@pytest.mark.parametrize("schema, make", SHARING_AT_EVERY_LEVEL.values(), ids=SHARING_AT_EVERY_LEVEL.keys())
@pytest.mark.parametrize("depth", [8, 10, 12, 14])
def test_a_value_sharing_at_every_level_reports_as_its_tree_copy(schema, make, depth):
    # `depth` objects; the tree copy holds 2 ** depth leaves, each failing
    # under both members (2 ** (depth + 1) failures).  Each failure was
    # reported once per path that reached its object again: 65,536 failures
    # at depth 8, a million at 10, MemoryError at 12.
    value = None
    for _ in range(depth):
        value = make(value)
    copy = tree_copy(value)
    errors, steps = report(schema, value)
    copy_errors, copy_steps = report(schema, copy)
    assert len(copy_errors) == 2 ** (depth + 1)
    assert errors == copy_errors
    assert steps <= copy_steps, (steps, copy_steps)
    entries = memo_entries(lambda: pytest.raises(ValidationError, schema.validate, value))
    copy_entries = memo_entries(lambda: pytest.raises(ValidationError, schema.validate, copy))
    assert entries <= copy_entries + depth, (entries, copy_entries)


# --- generated values that share objects ----------------------------------------
#
# Each family is a schema and the parts its values are made of: leaves (most
# of them right) and containers.  A value is built bottom up, each container
# taking its children mostly from the level below it and now and then from
# any level, so that objects are held at several places, at one depth or at
# several.  Its report, failing fast too, and its verdict are its tree copy's.

WRONG_LEAVES = [None, "s", 1.5, [], {}, (), "t"]


def leaves(right):
    return lambda rng: rng.choice(right) if rng.random() < 0.8 else rng.choice(WRONG_LEAVES)


def some(rng, part, low, high):
    return [part() for _ in range(rng.randint(low, high))]


FAMILIES = {
    "two items": (TWO_ITEMS, leaves([0, 1, 2]), [lambda rng, p: [p(), p()], lambda rng, p: some(rng, p, 1, 2)]),
    "two keys": (TWO_KEYS, leaves([0, 1]), [lambda rng, p: {"n": p(), "m": p()}]),
    "one item": (ONE_ITEM, leaves([0, 1]), [lambda rng, p: [p()], lambda rng, p: [p(), p()]]),
    "lists or records": (recursive(lambda r: union(int, list[r], {"n": r, "m": r})), leaves([0, 1]),
                         [lambda rng, p: some(rng, p, 0, 3), lambda rng, p: {"n": p(), "m": p()}]),
    "lists of two members": (recursive(lambda r: union(int, intersection(list[r], list[union(r, str)]))),
                             leaves([0, 1]), [lambda rng, p: some(rng, p, 1, 3)]),
    "tuples and dicts": (recursive(lambda r: union(None, int, tuple[r, r], dict[str, r])), leaves([None, 0, 1]),
                         [lambda rng, p: (p(), p()), lambda rng, p: {rng.choice("abc"): p() for _ in range(3)}]),
    "an optional key": (recursive(lambda r: union(int, intersection({"n": r}, {"n": union(r, str), "m?": r}))),
                        leaves([0, 1]), [lambda rng, p: {"n": p(), "m": p()}, lambda rng, p: {"n": p()}]),
    "sets": (recursive(lambda r: union(int, str, tuple[r, ...], frozenset[r])), leaves([0, 1, "a"]),
             [lambda rng, p: tuple(some(rng, p, 0, 3)), lambda rng, p: frozenset(some(rng, p, 1, 3))]),
    "other keys": (recursive(lambda r: union(int, {"n": r, str: union(r, float)})), leaves([0, 1, 2.5]),
                   [lambda rng, p: {"n": p(), **{rng.choice("xyz"): p() for _ in range(rng.randint(0, 2))}}]),
    "keys of any type": (recursive(lambda r: union(int, dict[Any, r])), leaves([0, 1]),
                         [lambda rng, p: {rng.choice(["a", 1, 2.5, (1, 2), None, "1", "2.5"]): p() for _ in range(3)}]),
    "a complement": (recursive(lambda r: union(int, list[intersection(r, complement(str))], {"n": list[r]})),
                     leaves([0, 1]), [lambda rng, p: some(rng, p, 0, 3), lambda rng, p: {"n": [p(), p()]}]),
    "records of two members": (recursive(lambda r: union(int, {"n": r, "m": int}, {"n": r, "m": str}, list[r])),
                               leaves([0, 1]),
                               [lambda rng, p: {"n": p(), "m": rng.choice([0, "a", None])}, lambda rng, p: [p(), p()]]),
    "nested unions": (recursive(lambda r: union(int, list[union(r, str)], {"k": union(list[r], r)})), leaves([0, 1]),
                      [lambda rng, p: [p(), p()], lambda rng, p: {"k": p()}, lambda rng, p: {"k": [p(), p()]}]),
    "no recursion": (Validator(list[list[{"a": int, "b": list[int]}]]), leaves([0, 1]),
                     [lambda rng, p: [p(), p()], lambda rng, p: {"a": p(), "b": [p(), p()]}]),
}


def generated(rng, leaf, containers):
    levels = [[leaf(rng) for _ in range(4)]]
    for _ in range(rng.randint(1, 6)):
        below = [x for level in levels for x in level]

        def part():
            if rng.random() < 0.7:
                return rng.choice(levels[-1])
            return leaf(rng) if rng.random() < 0.3 else rng.choice(below)

        level = []
        for _ in range(rng.randint(1, 4)):
            try:
                level.append(rng.choice(containers)(rng, part))
            except TypeError:  # an unhashable part of a set
                level.append(leaf(rng))
        levels.append(level)
    return rng.choice(levels[-1])


def outcome(schema, value, **kwargs):
    try:
        schema.validate(value, **kwargs)
    except ValidationError as e:
        return [(x["code"], x["path"], x["expected"], x["value"]) for x in e.errors]
    return "valid"


@pytest.mark.parametrize("schema, leaf, containers", FAMILIES.values(), ids=FAMILIES.keys())
def test_generated_shared_values_report_as_their_tree_copies(schema, leaf, containers):
    rng = random.Random(20261212)
    refused = 0
    for _ in range(400):
        value = generated(rng, leaf, containers)
        copy = tree_copy(value)
        if repr(copy) != repr(value):
            continue  # a frozenset that iterates in another order shows otherwise
        errors = outcome(schema, value)
        assert errors == outcome(schema, copy), value
        assert outcome(schema, value, fail_fast=True) == outcome(schema, copy, fail_fast=True), value
        assert schema.is_valid(value) == schema.is_valid(copy), value
        refused += errors != "valid"
    assert refused >= 40, refused
