"""Every membership entry point gives one verdict for one value:
is_valid, `in`, validate (raises or not, in both modes) and ensure; and a
union that reads a tag to pick its member gives the verdict of its members
tried in order."""

from hypothesis import given, settings
from strategies import schemas, tag_keyed, tag_unions, values

from tessaron import ValidationError, Validator


def verdict_of(call, value):
    try:
        call(value)
    except ValidationError:
        return False
    return True


@settings(max_examples=300, deadline=None)
@given(schemas, values)
def test_entry_points_agree(v, value):
    member = v.is_valid(value)
    assert (value in v) == member
    assert verdict_of(v.validate, value) == member
    assert verdict_of(lambda x: v.validate(x, fail_fast=True), value) == member
    assert verdict_of(v.ensure, value) == member
    if not member:
        try:
            v.validate(value)
        except ValidationError as error:
            assert error.errors, "a failure carries at least one error"


@settings(max_examples=300, deadline=None)
@given(tag_unions(), tag_keyed)
def test_a_tag_leaves_every_entry_point_the_verdict_of_the_members_in_order(make, value):
    # `make(True)` is the same union with a member that leaves it no tag
    # table (strategies.py): its members are tried in order.
    v, reference = Validator(make(False)), Validator(make(True))
    member = reference.is_valid(value)
    assert v.is_valid(value) == member
    assert (value in v) == member
    assert verdict_of(v.validate, value) == member
    assert verdict_of(lambda x: v.validate(x, fail_fast=True), value) == member
    assert verdict_of(v.ensure, value) == member
    for wrapped, spec in (([value, value], list[make(False)]), ({"k": value}, dict[str, make(False)])):
        assert Validator(spec).is_valid(wrapped) == member
