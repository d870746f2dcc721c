"""Hypothesis strategies shared by the property tests: generated schemas
(as validators) and values worth checking against them.

Schemas cover the builtin kinds, literals (no NaN: equal only to itself),
containers, records with awkward keys, unions, intersections, complements
and recursive fixpoints.  Values are drawn from a fixed pool of tricky
objects plus generated nested data, so most schemas see both members and
non-members.
"""

import typing

from hypothesis import strategies as st

import tessaron
from tessaron import Validator, complement, intersection, recursive, union

SCALARS = [None, bool, int, float, str, bytes, typing.Any, tessaron.anything, tessaron.nothing]
LITERALS = st.one_of(
    st.integers(min_value=-(2**70), max_value=2**70),
    st.booleans(),
    st.floats(allow_nan=False),
    st.text(max_size=4),
    st.binary(max_size=4),
)
KEYS = st.sampled_from(["a", "b", "it's", 'say "hi"', "back\\slash", "line\nbreak", "ünï"])

leaves = st.one_of(
    st.sampled_from(SCALARS).map(Validator),
    LITERALS.map(lambda v: Validator(typing.Literal[v])),
    st.lists(LITERALS, min_size=2, max_size=4).map(lambda vs: Validator(typing.Literal[tuple(vs)])),
)


def extend(children):
    return st.one_of(
        st.lists(children, min_size=2, max_size=3).map(lambda xs: union(*xs)),
        st.lists(children, min_size=2, max_size=3).map(lambda xs: intersection(*xs)),
        children.map(complement),
        children.map(lambda x: Validator(list[x])),
        st.lists(children, max_size=3).map(lambda xs: Validator(tuple[tuple(xs)] if xs else tuple[()])),
        children.map(lambda x: Validator(tuple[x, ...])),
        st.sampled_from([int, str, bytes, frozenset[int]]).flatmap(
            lambda e: st.sampled_from([set, frozenset]).map(lambda c: Validator(c[e]))
        ),
        children.map(lambda x: Validator(dict[str, x])),
        st.lists(st.tuples(KEYS, st.booleans(), children), max_size=3, unique_by=lambda e: e[0]).map(
            lambda es: Validator({(k + "?" if optional else k): v for k, optional, v in es})
        ),
        children.map(lambda x: recursive(lambda self: list[self] | x)),
        children.map(lambda x: recursive(lambda self: {"head": x, "tail?": self})),
    )


schemas = st.recursive(leaves, extend, max_leaves=8)


class ListWithLyingIter(list):
    """A list subclass whose own iteration lies: validation reads storage."""

    def __iter__(self):
        return iter([])

    def __len__(self):
        return 0


class StrSub(str):
    pass


atoms = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(min_value=-(2**70), max_value=2**70),
    st.floats(),
    st.text(max_size=4),
    st.binary(max_size=4),
    st.sampled_from([StrSub("a"), frozenset({1}), {1, "a"}, object()]),
)

values = st.recursive(
    atoms,
    lambda inner: st.one_of(
        st.lists(inner, max_size=3),
        st.lists(inner, max_size=3).map(tuple),
        st.lists(inner, max_size=3).map(ListWithLyingIter),
        st.dictionaries(st.one_of(KEYS, st.sampled_from(["head", "tail"])), inner, max_size=3),
        st.tuples(inner, st.one_of(st.none(), inner)).map(lambda ht: {"head": ht[0], "tail": ht[1]}),
    ),
    max_leaves=6,
)


# --- unions of records told apart by a tag --------------------------------
#
# A union whose records require one key ("t") with literal values of their
# own picks its member by the tag.  `tag_unions` draws such unions, with
# what keeps a union from reading a tag, or makes a member one the tag
# cannot skip: records where the tag is optional or a plain str, other
# kinds of members, open records, a second record with a tag value another
# record has (no tag table then), a record behind a back edge.  Each draw
# is a function of one flag: with it, the union gets one more member that
# admits nothing (a predicate refuses its field) but shares every tag
# value, which leaves the union no tag table -- the same set, its members
# tried in order, for reference.

import annotated_types as _at

TAGS = ["a", "b", "c", "", "\u00fc", 0, 1, 2, -1, 2**62]
_TAG_FIELDS = ["n", "s", "x"]
_FIELD_SCHEMAS = [
    int,
    str,
    typing.Optional[int],
    typing.List[int],
    typing.Annotated[int, _at.Ge(0)],
    typing.Annotated[str, _at.MaxLen(2)],
]


def _never(_):
    return False


@st.composite
def _tagged_record(draw, tags, tag_key="t"):
    spec = {tag_key: typing.Literal[tuple(tags)]}
    for name in draw(st.lists(st.sampled_from(_TAG_FIELDS), max_size=2, unique=True)):
        optional = draw(st.booleans())
        spec[name + ("?" if optional else "")] = draw(st.sampled_from(_FIELD_SCHEMAS))
    if draw(st.booleans()):
        spec[str] = tessaron.anything  # open
    return spec


@st.composite
def tag_unions(draw):
    tags = draw(st.permutations(TAGS))
    count = draw(st.integers(min_value=2, max_value=4))
    members, at = [], 0
    for _ in range(count):
        take = draw(st.integers(min_value=1, max_value=2))
        members.append(draw(_tagged_record(tags[at:at + take])))
        at += take
    others = draw(st.lists(st.sampled_from([
        None, int, typing.List[int], {"n": int},  # no tag
        {"t?": typing.Literal["a", 1], "n": int},  # an optional tag
        {"t": str, "x?": int},  # a tag of any str
        {"t": typing.Literal["a"], "n": typing.Annotated[int, _at.Predicate(lambda n: n % 2 == 0)]},
    ]), max_size=2))
    if draw(st.booleans()):
        # A second record with a tag value of the first's: no tag table.
        members.append(draw(_tagged_record([tags[0]])))
    recursive_member = draw(st.booleans())

    def make(reference):
        parts = list(members) + list(others)
        if reference:
            parts.append({"t": typing.Literal[tuple(TAGS)], "never": typing.Annotated[int, _at.Predicate(_never)]})
        if not recursive_member:
            return union(*parts)
        # A member behind a back edge, whose values hold the union again.
        return recursive(lambda self: union(*parts, {"t": typing.Literal["r"], "next": self}))

    return make


_tag_fields = st.one_of(
    st.none(), st.booleans(), st.integers(min_value=-3, max_value=3), st.sampled_from(["", "ab", "abc", 1.5]),
    st.lists(st.integers(min_value=-2, max_value=2), max_size=2),
)


class IntSub(int):
    pass


tag_keyed = st.recursive(
    st.fixed_dictionaries(
        {},
        optional={
            "t": st.one_of(
                st.sampled_from(TAGS + ["r", "zz", 3, True, False, 1.0, None, StrSub("a"), IntSub(1), 2**70]),
                st.just("a")),
            "n": _tag_fields, "s": _tag_fields, "x": _tag_fields, "never": _tag_fields,
        },
    ),
    lambda inner: st.tuples(inner, inner).map(lambda pair: {**pair[0], "next": pair[1]}),
    max_leaves=3,
)
