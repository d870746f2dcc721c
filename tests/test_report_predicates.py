"""Where a predicate that answers otherwise the second time is reported, and
how an int key reads in a path.

A refused value is walked a second time to build its report.  A predicate
that fails once fails the first walk and passes the second, which then
finds nothing: the report is the predicate's own failure, at the path where
it ran and with the value it was given, in every mapping form and below any
container.  "mutated_during_validation" is kept for a change a read of the
value saw.
"""

import dataclasses
import sys
from typing import Annotated, Literal

import annotated_types as at
import pytest

from tessaron import ValidationError, Validator, union


def failing_on(call, outcome):
    """A predicate that fails on its `call`-th call only: raises, or answers
    False."""
    calls = [0]

    def flaky(x):
        calls[0] += 1
        if calls[0] == call:
            if outcome == "raise":
                raise ValueError("once")
            return False
        return True

    return flaky


OUTCOMES = {
    "raise": ("predicate_error", "a predicate that does not raise (raised ValueError: once)"),
    "false": ("predicate_failed", "a passing predicate"),
}


def report(schema, value):
    with pytest.raises(ValidationError) as info:
        Validator(schema).validate(value)
    return [(e["code"], e["path"], e["expected"], e["value"]) for e in info.value.errors]


# (schema of a predicate, value, path where the third call runs, its value)
MAPPING_FORMS = {
    "dict[str, V]": (lambda p: dict[str, Annotated[int, p]], {f"k{i}": i for i in range(4)}, ("k2",), "2"),
    "dict[str, record]": (
        lambda p: dict[str, Validator({"id": Annotated[int, p]})],
        {f"k{i}": {"id": i} for i in range(4)},
        ("k2", "id"),
        "2",
    ),
    "catch-all key": (
        lambda p: {"a": int, str: Annotated[int, p]},
        {"a": 0, "k0": 10, "k1": 11, "k2": 12, "k3": 13},
        ("k2",),
        "12",
    ),
    "literal key clause": (
        lambda p: {"a": int, Literal["k0", "k1", "k2"]: Annotated[int, p]},
        {"a": 0, "k0": 10, "k1": 11, "k2": 12},
        ("k2",),
        "12",
    ),
    # The int clause is tried first on each str key, and fails.
    "second clause": (
        lambda p: {"a": int, int: str, str: Annotated[int, p]},
        {"a": 0, "k0": 10, "k1": 11, "k2": 12},
        ("k2",),
        "12",
    ),
    "int keys": (lambda p: dict[int, Annotated[str, p]], {5: "a", 6: "b", 7: "c"}, (7,), "'c'"),
    "record in a list": (
        lambda p: list[{"id": Annotated[int, p], str: int}],
        [{"id": i, "x": 0} for i in range(4)],
        (2, "id"),
        "2",
    ),
}


@pytest.mark.parametrize("outcome", OUTCOMES.keys())
@pytest.mark.parametrize("schema, value, path, shown", MAPPING_FORMS.values(), ids=MAPPING_FORMS.keys())
def test_a_predicate_failing_once_in_any_mapping_form_is_its_own_failure(outcome, schema, value, path, shown):
    code, expected = OUTCOMES[outcome]
    assert report(schema(failing_on(3, outcome)), value) == [(code, path, expected, shown)]


def point_of(p):
    @dataclasses.dataclass
    class Checked:
        x: int
        y: Annotated[int, p]

    return Checked


# The predicate fails on its first call, in the first walk of the value;
# the second walk finds the value a member.  (schema of a predicate, value
# for the built schema, path, value shown).
NESTED = {
    "list": (lambda p: {"b": list[{"a": Annotated[int, p]}]}, lambda built: {"b": [{"a": 1}]}, ("b", 0, "a"), "1"),
    "tuple": (
        lambda p: {"b": tuple[int, {"a": Annotated[int, p]}]},
        lambda built: {"b": (0, {"a": 1})},
        ("b", 1, "a"),
        "1",
    ),
    # A set's elements have the set's path.
    "set": (lambda p: {"b": set[Annotated[int, p]]}, lambda built: {"b": {7}}, ("b",), "7"),
    "dataclass": (
        lambda p: {"b": list[point_of(p)]},
        lambda built: {"b": [built["b"].__args__[0](1, 2)]},
        ("b", 0, "y"),
        "2",
    ),
    "union": (
        lambda p: {"b": union(int, {"a": Annotated[int, p]}, str)},
        lambda built: {"b": {"a": 1}},
        ("b", "a"),
        "1",
    ),
    "dict": (lambda p: {"b": dict[str, list[Annotated[int, p]]]}, lambda built: {"b": {"k": [4]}}, ("b", "k", 0), "4"),
    "deep": (
        lambda p: {"b": {"c": list[{"d": list[list[Annotated[str, p]]]}]}},
        lambda built: {"b": {"c": [{"d": [["s"]]}]}},
        ("b", "c", 0, "d", 0, 0),
        "'s'",
    ),
    "union of records": (
        lambda p: {"b": list[union({"k": Literal[1], "v": int}, {"k": Literal[2], "v": Annotated[int, p]})]},
        lambda built: {"b": [{"k": 1, "v": 0}, {"k": 2, "v": 9}]},
        ("b", 1, "v"),
        "9",
    ),
}


@pytest.mark.parametrize("outcome", OUTCOMES.keys())
@pytest.mark.parametrize("schema, value, path, shown", NESTED.values(), ids=NESTED.keys())
def test_a_predicate_failing_once_below_an_entry_is_reported_where_it_ran(outcome, schema, value, path, shown):
    code, expected = OUTCOMES[outcome]
    built = schema(failing_on(1, outcome))
    assert report(built, value(built)) == [(code, path, expected, shown)]


def test_a_change_a_read_saw_is_reported_as_a_change():
    # The predicate fails once and adds a key to the dict it runs under:
    # the size read sees the change, which is reported, not the predicate.
    rows = {f"k{i}": i for i in range(4)}
    calls = [0]

    def grows(x):
        calls[0] += 1
        if calls[0] == 3:
            rows["new"] = 0
            return False
        return True

    codes = [(code, path) for code, path, _, _ in report(dict[str, Annotated[int, grows]], rows)]
    assert ("mutated_during_validation", ()) in codes
    assert not any(code.startswith("predicate") for code, _ in codes)


# --- int keys in paths ---------------------------------------------------------


class Named(int):
    def __str__(self):
        return "K"

    def __repr__(self):
        return "Named()"


class Five(int):
    def __str__(self):
        return "5"


@pytest.mark.parametrize("cls", [Named, Five, int])
@pytest.mark.parametrize("key", [7, 2**70, -(2**90)])
def test_an_int_key_reads_as_its_digits(cls, key):
    with pytest.raises(ValidationError) as info:
        Validator(dict[int, str]).validate({cls(key): 5})
    error = info.value.errors[0]
    assert error["path"] == (key,)
    assert type(error["path"][0]) is int
    assert f"at [{key}]:" in error["message"]
    assert info.value.path == (key,)


def test_an_int_key_past_the_digit_limit_shows_its_safe_text():
    limit = sys.get_int_max_str_digits()
    if limit == 0:
        pytest.skip("no digit limit")
    key = Named(10 ** (limit + 10))
    with pytest.raises(ValidationError) as info:
        Validator(dict[int, str]).validate({key: 5})
    error = info.value.errors[0]
    assert error["code"] == "string_type"
    assert isinstance(error["path"][0], str)


def test_errors_read_after_the_digit_limit_was_lowered():
    limit = sys.get_int_max_str_digits()
    if limit == 0:
        pytest.skip("no digit limit")
    key = 10 ** (limit - 10)
    with pytest.raises(ValidationError) as info:
        Validator(dict[int, str]).validate({Named(key): 5})
    try:
        sys.set_int_max_str_digits(limit // 2)
        errors = info.value.errors
        path = info.value.path
    finally:
        sys.set_int_max_str_digits(limit)
    # Read back as the digits, as a text, rather than raise.
    assert path == errors[0]["path"] == (str(key),)
