"""The work of one decision is bounded by its budgets, whatever its patterns.

Each test reads the work counters of `_tessaron._pattern_builds()` (pattern
automata builds started, the work they did, patterns compiled into
matchers) or `_tessaron._decision_work()` (node pairs visited by
disjointness tests, intersection members compared, text product work)
around one decision, and checks the answer is the proved one or
"undecided" where a budget ends.  No timings: the bench row "slowest
decisions" (`make bench`) shows what these cost on a machine.
"""

import enum
import re
from typing import Annotated, Any, Literal

import annotated_types as at
import pytest

import _tessaron
from tessaron import Regex, Validator, complement, intersection, recursive, union

# The most automaton work (pattern builds and text products) one call may
# do (kScopeAutomatonWork in the core).
SCOPE_AUTOMATON_WORK = 9 << 20
# The steps of one call (kDecisionSteps) and of one disjointness question
# (kDisjointStepLimit).
DECISION_STEPS = 1_000_000
DISJOINT_STEPS = 4096

WORD = Annotated[str, re.compile(r"\w{1,8}")]
DIGITS = Annotated[str, re.compile(r"\d{1,8}")]
PRINTABLE = "|".join(re.escape(chr(c)) for c in range(33, 127))


def costly(bound=2000):
    # A counted repetition over a class: its automaton takes about a
    # billion steps to build, and has two states once minimal.
    return Annotated[str, re.compile(f"[!-~]*[!-~]{{0,{bound}}}|{PRINTABLE}")]


def counted(call):
    before = _tessaron._pattern_builds()
    answer = call()
    after = _tessaron._pattern_builds()
    return answer, tuple(a - b for a, b in zip(after, before))


# --- each pattern built once per call ---------------------------------------------

@pytest.mark.parametrize(
    "left, right, answer",
    [
        (WORD, DIGITS, "not_subset"),
        (DIGITS, WORD, "subset"),
        (tuple[(WORD,) * 12], tuple[(DIGITS,) * 12], "not_subset"),
        (tuple[(DIGITS,) * 12], tuple[(WORD,) * 12], "subset"),
        ({f"k{i}": WORD for i in range(8)}, {f"k{i}": DIGITS for i in range(8)}, "not_subset"),
        (union(list[WORD], tuple[WORD, ...]), union(list[DIGITS], tuple[DIGITS, ...]), "not_subset"),
    ],
    ids=["one", "one-back", "tuple-12", "tuple-12-back", "record-8", "containers"],
)
def test_each_pattern_is_built_once_per_decision(left, right, answer):
    got, (builds, _, _) = counted(lambda: Validator(left).relation_to(right))
    assert got == answer
    assert builds <= 2, "two distinct patterns, each built at most once"


def test_an_equivalence_builds_each_pattern_once_for_both_directions():
    lefts = union(Annotated[str, re.compile(r"\d{1,4}")], DIGITS)
    got, (builds, _, _) = counted(lambda: Validator(lefts).is_equivalent(DIGITS))
    assert got is True
    assert builds <= 2


# --- a build is charged by its work and stopped when the budget is spent ---------

@pytest.mark.parametrize(
    "call, allowed",
    [
        (lambda: Validator(costly()).is_empty(), {False}),
        (lambda: Validator(costly()).relation_to(Annotated[str, re.compile("[!-~]*")]), {"subset", "undecided"}),
        (lambda: Validator(costly()).is_equivalent(Annotated[str, re.compile("[!-~]*")]), {True, False}),
        # Thirty-one members and their union fit the conversion's node
        # counter (one more is refused before any pattern is built).
        (lambda: union(*[costly(2000 + i) for i in range(31)]).is_empty(), {False}),
        (lambda: Validator(tuple[(costly(),) * 4]).relation_to(tuple[(costly(2001),) * 4]),
         {"subset", "undecided"}),
    ],
    ids=["is_empty", "relation_to", "is_equivalent", "union-of-31", "tuple-of-4"],
)
def test_a_costly_pattern_stops_at_the_decision_budget(call, allowed):
    got, (builds, work, _) = counted(call)
    assert got in allowed
    assert builds >= 1
    # Without the bound one build alone does about a billion steps; a build
    # may overrun its grant by one step of the subset construction.
    assert work <= SCOPE_AUTOMATON_WORK + (1 << 16)


def test_cheap_patterns_still_decide_after_a_costly_one_in_another_call():
    Validator(costly()).is_empty()
    assert Validator(DIGITS).relation_to(WORD) == "subset"


# --- the structural route's literal checks ----------------------------------------

def test_literals_against_a_pattern_compile_it_once():
    literals = Validator(Literal[tuple(f"x{i}" for i in range(1000))])
    heavy = Annotated[str, re.compile(r"(?:\w|\d){1,300}")]
    got, (_, _, matchers) = counted(lambda: literals.relation_to(heavy))
    assert got == "subset"
    assert matchers <= 2, "once when `other` is compiled, once for the walks"


@pytest.mark.parametrize("validated", [True, False], ids=["tables-built", "built-only"])
def test_a_receiver_lends_its_compiled_pattern(validated):
    spec = Annotated[str, re.compile(r"ab|c9")]
    pattern = Validator(spec)
    if validated:
        assert pattern.is_valid("ab")  # builds the receiver's tables
    # The second direction walks each literal against the receiver's
    # pattern: the matcher its construction compiled (which its tables
    # share once built) serves the walks.
    got, (_, _, matchers) = counted(lambda: pattern.is_equivalent(union(Literal["ab", "c9"], spec)))
    assert got is True
    # The one compile is `other`'s construction.
    assert matchers == 1


@pytest.mark.parametrize("make", [
    pytest.param(lambda p: Validator(p), id="Validator"),
    pytest.param(lambda p: union(int, p), id="union"),
    pytest.param(lambda p: recursive(lambda r: union(p, list[r])), id="recursive"),
])
def test_the_first_validation_and_decision_reuse_the_patterns_compiled_when_built(make):
    words = Annotated[str, Regex("|".join(f"{i:06d}" for i in range(3000)))]
    compiles = _tessaron._pattern_builds()[2]
    v = make(words)
    built = _tessaron._pattern_builds()[2] - compiles
    assert v.is_valid("000001") and not v.is_valid("x")
    assert v.relation_to(Literal["000002"]) == "not_subset"
    assert Validator(Literal["000002", "000003"]).relation_to(v) == "subset"
    assert _tessaron._pattern_builds()[2] - compiles == built


# --- pairs of union and intersection members -------------------------------------

def decision_work(call):
    before = _tessaron._decision_work()
    answer = call()
    after = _tessaron._decision_work()
    return answer, tuple(a - b for a, b in zip(after, before))


def tagged(n, text):
    return union(*[tuple[Literal[i], text] for i in range(n)])


@pytest.mark.parametrize(
    "call, answer",
    [
        (lambda: tagged(1000, str).relation_to(tagged(1000, bytes)), "not_subset"),
        (lambda: intersection(tagged(1000, str), complement(tagged(1000, bytes))).is_empty(), False),
    ],
    ids=["relation_to", "is_empty"],
)
def test_members_of_two_large_unions_are_compared_once(call, answer):
    # Each left member met every right member, and the fixed-length search
    # met each right member at every level of a chain of 1,000 splits: about
    # a second of disjointness tests no budget charged.  The members' second
    # items (str, bytes) tell them apart.
    got, (pairs, *_) = decision_work(call)
    assert got == answer
    assert pairs <= 5 * 1000


@pytest.mark.parametrize(
    "first, allowed",
    [(int, {"not_subset", "undecided"}), (Literal[tuple(range(500))], {"subset", "undecided"})],
    ids=["int", "literals"],
)
def test_a_chain_of_splits_compares_its_members_in_linear_work(first, allowed):
    # The fixed-length search splits the first item once per alternative,
    # so its intersection grows to 500 members; its joint tests compared
    # every pair of them again at every level, and with the union of
    # literals every such test visits its 500 members.
    right = tagged(500, str)
    got, (pairs, comparisons, *_) = decision_work(lambda: Validator(tuple[first, str]).relation_to(right))
    assert got in allowed
    # The disjointness questions the decision asks are paid from its steps.
    assert pairs <= DECISION_STEPS + DISJOINT_STEPS
    assert comparisons <= 100 * 500


# --- text products and their minimisation ---------------------------------------

def unicode_tuples():
    a = Validator(tuple[Annotated[str, Regex("(?s).{1,10}")], Annotated[str, Regex("(?s).{1,11}")]])
    b = Validator(tuple[Annotated[str, Regex(r"\w{1,10}")], Annotated[str, Regex(r"\w{1,11}")]])
    return a, b


@pytest.mark.parametrize(
    "call, allowed",
    [
        (lambda a, b: a.relation_to(b), {"not_subset", "undecided"}),
        (lambda a, b: a.is_equivalent(b), {False}),
        (lambda a, b: b.relation_to(a), {"undecided"}),
        (lambda a, b: Validator(tuple[WORD]).relation_to(tuple[DIGITS]), {"not_subset"}),
    ],
    ids=["relation_to", "is_equivalent", "back", "one-word"],
)
def test_products_and_patterns_share_the_call_automaton_work(call, allowed):
    # Products of automata of some three thousand states, each minimised:
    # about three times this work before, most of it in minimisations no
    # budget charged.
    a, b = unicode_tuples()
    before = _tessaron._pattern_builds()
    got, (_, _, products, *_) = decision_work(lambda: call(a, b))
    patterns = _tessaron._pattern_builds()[1] - before[1]
    assert got in allowed
    assert products > 0
    # A build or a product may overrun what was left by one step of its own.
    assert patterns + products <= SCOPE_AUTOMATON_WORK + (1 << 16)


# --- the normal form and emptiness of dict shapes ---------------------------------

def descr_work(call):
    before = _tessaron._descr_work()
    answer = call()
    after = _tessaron._descr_work()
    return answer, tuple(a - b for a, b in zip(after, before))


def recursive_lists():
    r = recursive(lambda x: union(list[x], {"a": int, "b?": str, str: object}))
    return Validator(complement(list[tuple[()] | r])), complement(list[dict[Any, {"a": int}]])


def nested_records():
    left = Validator(list[dict[int, {"b": None, "c": {"a": int}, union(Literal["a"], Literal["b"]): str}]])
    return left, list[dict[int, union()]]


@pytest.mark.parametrize("sides", [recursive_lists, nested_records], ids=["recursive-lists", "nested-records"])
def test_dict_shapes_walk_and_weigh_each_nested_value_once(sides):
    # The complements of lists of dicts sort hundreds of shapes whose values
    # are equal descriptors built apart, and test each shape for emptiness:
    # the sorts walked the same pairs of values some 270,000 times, and the
    # searches weighed the same values some 50,000 to 80,000 times, none of
    # it charged (about 220 and 90 ms).
    left, right = sides()
    got, (comparisons, weighed) = descr_work(lambda: left.relation_to(right))
    assert got == "not_subset"
    assert comparisons <= 10_000
    assert weighed <= 10_000


# --- unions too large to convert ---------------------------------------------------

def tagged_words(n):
    def word(k):
        return Annotated[str, Regex(r"\w{1,%d}" % k)]

    def digits(k):
        return Annotated[str, Regex(r"\d{1,%d}" % k)]

    left = Validator(union(*[tuple[Literal[i], word(3 + i % 5), digits(2 + i % 4)] for i in range(n)]))
    right = Validator(union(*[tuple[Literal[i], word(4 + i % 5), word(2 + i % 4)] for i in range(n)]))
    return left, right


@pytest.mark.parametrize(
    "call, allowed",
    [
        (lambda a, b: a.relation_to(b), {"subset", "undecided"}),
        (lambda a, b: intersection(a, complement(b)).is_empty(), {True, False}),
    ],
    ids=["relation_to", "is_empty"],
)
def test_a_union_past_the_conversion_counter_builds_no_pattern(call, allowed):
    # Two hundred tagged triples are some 1,400 nodes, far past what one
    # conversion may visit: the descriptor route converted the first members
    # anyway, building their Unicode patterns until the automaton work of
    # the call was spent (about 45 ms), only to fail at the counter.
    left, right = tagged_words(200)
    got, (builds, work, _) = counted(lambda: call(left, right))
    assert got in allowed
    assert builds == 0
    assert work == 0


# --- literals checked against a pattern ---------------------------------------------

# The automaton work units a decision charges per NFA state its literal checks
# visit (kMatchWorkWeight), and the work between two questions of a poll
# (util::Poll::kInterval).
MATCH_WORK_WEIGHT = 2
POLL_INTERVAL = 1 << 21


def match_work(call):
    before = _tessaron._pattern_matches()
    answer = call()
    after = _tessaron._pattern_matches()
    return answer, tuple(a - b for a, b in zip(after, before))


def heavy_pattern():
    # Near the size limit: every byte of a text visits hundreds of thousands
    # of NFA states, and no two prefixes of a's reach the same set.
    return Validator(Annotated[str, Regex("(?:a{0,500}){0,1000}")])


@pytest.mark.parametrize("n", [120, 300])
def test_a_spent_budget_ends_the_literal_checks(n):
    # Each literal was charged one step whatever its match cost: 120 prefixes
    # of a's took 5 to 7 s, 300 took 90 s.  The matches are charged to the
    # automaton work of the call, and a walk that spends it is stopped (at
    # most an interval and one DFA state past it) and ends the checks.
    heavy = heavy_pattern()
    left = Validator(Literal[tuple("a" * k for k in range(1, n + 1))])
    got, (work, stopped, _) = match_work(lambda: left.relation_to(heavy))
    assert got in {"subset", "undecided"}
    assert work <= SCOPE_AUTOMATON_WORK // MATCH_WORK_WEIGHT + POLL_INTERVAL + (1 << 20)
    assert stopped == 1


def numbered_words(n, width):
    return [f"{i:0{width}d}" for i in range(n)]


@pytest.mark.parametrize("n", [100, 500])
def test_literals_are_matched_as_a_set(n):
    # Codes against an alternation of 60,000 words: the sets of NFA states
    # along the codes hold up to 60,000 states, more than the validator's
    # own lazy DFA keeps, so each code was matched from scratch (about
    # 800,000 states visited, 9 ms, each).  The call's own matcher keeps
    # the states the codes share: their common prefixes are matched once.
    words = numbered_words(60000, 11)
    alternation = Validator(Annotated[str, Regex("|".join(words))])
    one = Validator(Literal[words[0]])
    codes = Validator(Literal[tuple(words[::7][:n])])
    got_one, (single, *_) = match_work(lambda: one.relation_to(alternation))
    got, (work, stopped, _) = match_work(lambda: codes.relation_to(alternation))
    assert (got_one, got, stopped) == ("subset", "subset", 0)
    assert work <= 2 * single


def literals_and_patterns(family, n):
    # Literal i is matched by pattern i alone, so each literal is walked
    # against the patterns before its own: about n^2 / 2 walks.
    if family == "shared-prefix":
        return (Literal[tuple(f"p{i}x" for i in range(n))],
                union(*[Annotated[str, Regex(f"p{i}[a-z]+")] for i in range(n)]))
    return (Literal[tuple(f"{i:04d}ab" for i in range(n))],
            union(*[Annotated[str, Regex(rf"\d{i:03d}[a-z]+")] for i in range(n)]))


@pytest.mark.parametrize("ask", ["relation_to", "is_empty"])
@pytest.mark.parametrize("family", ["shared-prefix", "no-shared-prefix"])
def test_the_work_of_literal_walks_is_read_once_per_walk(family, ask):
    # Each walk summed the work of every matcher the call held, one per
    # pattern: n literals against a union of n patterns read n^3 / 6
    # counters (800 ms at n = 800, 6x per doubling).  The call's matchers
    # add their work to one tally, read once a walk.
    reads = {}
    for n in (100, 200):
        literals, patterns = literals_and_patterns(family, n)
        if ask == "relation_to":
            left, right = Validator(literals), Validator(patterns)
            call, answer = (lambda: left.relation_to(right)), "subset"
        else:
            call, answer = Validator(intersection(literals, complement(patterns))).is_empty, True
        got, (_, stopped, reads[n]) = match_work(call)
        assert (got, stopped) == (answer, 0)
        assert reads[n] <= n * n
    assert reads[200] <= 5 * reads[100]


def pattern_pair(receiver_has_pattern):
    pattern = Annotated[str, Regex("|".join(numbered_words(5000, 6)))]
    texts = Literal["000001", "000002", "004999"]
    if receiver_has_pattern:
        v = Validator(intersection(texts, complement(pattern)))
        return lambda: v.is_empty(), True
    left, right = Validator(texts), Validator(pattern)
    return lambda: left.relation_to(right), "subset"


@pytest.mark.parametrize("receiver_has_pattern", [False, True], ids=["other", "receiver"])
def test_decisions_compile_no_pattern_of_validators_built_beforehand(receiver_has_pattern):
    # The decision compiled the pattern of a validator built beforehand on
    # every call (58 to 130 ms for a large one): the validator keeps the
    # matcher its construction compiled, and decisions use it.
    call, answer = pattern_pair(receiver_has_pattern)
    first, (_, _, compiled_first) = counted(call)
    second, (_, _, compiled_second) = counted(call)
    assert first == second == answer
    assert compiled_first == compiled_second == 0


# --- large unions: members looked up, literal lists walked once per call -----------

def union_work(call):
    before = _tessaron._union_work()
    answer = call()
    after = _tessaron._union_work()
    return answer, tuple(a - b for a, b in zip(after, before))


MEMBER_CLASSES = [type(f"Member{i}", (), {}) for i in range(2000)]

# Unions of n members each, the left side of a question whose right side is
# the same union with one more member.
LARGE_UNIONS = {
    "literals": lambda n: Literal[tuple(range(n))],
    "tagged-pairs": lambda n: union(*[tuple[Literal[i], str] for i in range(n)]),
    "tagged-records": lambda n: union(*[{"tag": Literal[i], "value": str} for i in range(n)]),
    "lists": lambda n: union(*[list[Literal[i]] for i in range(n)]),
    "classes": lambda n: union(*MEMBER_CLASSES[:n]),
    "int-ranges": lambda n: union(*[Annotated[int, at.Ge(3 * i), at.Le(3 * i + 1)] for i in range(n)]),
}


def within_one_more(members, n, extra, ask):
    left = Validator(LARGE_UNIONS[members](n))
    right = Validator(union(LARGE_UNIONS[members](n), extra))
    if ask == "relation_to":
        return lambda: left.relation_to(right)
    emptiness = Validator(intersection(left, complement(right)))
    return emptiness.is_empty


@pytest.mark.parametrize("ask, answer", [("relation_to", "subset"), ("is_empty", True)])
@pytest.mark.parametrize("extra", [None, str], ids=["none", "str"])
@pytest.mark.parametrize("members", list(LARGE_UNIONS))
def test_a_union_within_a_larger_one_finds_each_member_in_linear_work(members, extra, ask, answer):
    # Each left member was compared with the right members one by one until
    # its equal: n^2 / 2 structural comparisons, 37 s at 99,000 literals.
    # An index of the right union, built once per call, finds each one.
    compared = {}
    for n in (1000, 2000):
        got, (compared[n], _) = union_work(within_one_more(members, n, extra, ask))
        assert got == answer
        assert compared[n] <= 4 * n
    assert compared[2000] <= 2.5 * compared[1000]


def blocks(n, item=lambda block: block):
    # n literals in 100 one-item tuples of n / 100 literals each.
    per = n // 100
    return union(*[tuple[item(Literal[tuple(range(i * per, i * per + per))])] for i in range(100)])


@pytest.mark.parametrize(
    "call, answer",
    [
        (lambda n: Validator(tuple[Literal[tuple(range(n))]]).relation_to(blocks(n)), "subset"),
        (lambda n: intersection(tuple[Literal[tuple(range(n))]], complement(blocks(n))).is_empty(), True),
        (lambda n: Validator(tuple[Literal[tuple(range(n - 1))]]).relation_to(blocks(n)), "subset"),
        (lambda n: Validator(tuple[Literal[tuple(range(n + 1))]]).relation_to(blocks(n)), "not_subset"),
        # The value the blocks miss, held by a member of another shape.
        (lambda n: Validator(tuple[Literal[tuple(range(n + 1))]]).relation_to(
            union(blocks(n), tuple[Literal[n], ...])), {"subset", "undecided"}),
        (lambda n: Validator(tuple[Literal[tuple(range(n + 1))]]).relation_to(union(blocks(n), tuple[Literal[n]])),
         "subset"),
        (lambda n: Validator(tuple[Literal[tuple(range(n + 1))]]).relation_to(union(blocks(n), tuple[str])),
         "not_subset"),
        # With str beside the literals, and "x" in every block.
        (lambda n: Validator(tuple[union(Literal[tuple(range(n))], str)]).relation_to(
            blocks(n, lambda block: Literal[block.__args__ + ("x",)])), "not_subset"),
        (lambda n: Validator(tuple[union(Literal[tuple(range(n))], Literal["x"])]).relation_to(
            blocks(n, lambda block: Literal[block.__args__ + ("x",)])), "subset"),
        # Blocks of pairs that agree at their first item.
        (lambda n: Validator(tuple[str, Literal[tuple(range(n))]]).relation_to(
            blocks(n, lambda block: tuple[str, block].__args__)), "subset"),
    ],
    ids=["relation_to", "is_empty", "fewer", "one-more", "another-shape", "another-block", "disjoint-member",
         "str-and-x", "x", "pairs"],
)
def test_one_item_tuples_of_literal_blocks_are_decided_as_one_tuple(call, answer):
    # The fixed-length search split the left tuple once per block, its
    # disjointness tests walking the whole left literal list at every step:
    # "undecided" after 3.2 s at 90,000 literals.  The blocks agree but at
    # their one item, so their union is one tuple of all their literals.
    walked = {}
    for n in (2000, 4000):
        got, (_, walked[n]) = union_work(lambda: call(n))
        assert got in (answer if isinstance(answer, set) else {answer})
        assert walked[n] <= 15 * n


@pytest.mark.parametrize("n", [2000, 4000])
def test_literal_lists_of_a_split_are_walked_once_per_call(n):
    # Blocks of pairs differ at two positions: no single tuple holds them,
    # and the search splits.  Each of its hundreds of thousands of steps
    # walked the left lists anew; the call keeps each list once.
    per = n // 100
    left = Validator(tuple[Literal[tuple(range(n))], Literal[tuple(range(n))]])
    right = union(*[tuple[Literal[tuple(range(i * per, i * per + per))],
                          Literal[tuple(range(i * per, i * per + per))]] for i in range(100)])
    got, (_, walked) = union_work(lambda: left.relation_to(right))
    assert got in {"not_subset", "undecided"}
    assert walked <= 20 * n


@pytest.mark.parametrize("kind", [int, float, str, bytes, Any])
@pytest.mark.parametrize("n", [1, 100, 20000])
def test_a_kind_with_infinitely_many_values_is_not_within_a_literal_list(kind, n):
    # The rules compared the kind with each constant and then tried the
    # descriptor route, which gives up past 62 constants: "undecided".
    constants = Literal[tuple(range(n)) + ("x", b"x", 1.5)]
    got, (_, walked) = union_work(lambda: Validator(kind).relation_to(constants))
    assert got == "not_subset"
    assert walked <= n + 10


# --- shortcuts and emptiness of large intersections ---------------------------------

class Tag(enum.IntEnum):
    A = 1
    B = 2


NAN = float("nan")
SECONDS = [14, 12, 13, 16, 2.0, 1, 4, True, -0.0, 2, "a", Tag.A, 9, 18, 10, NAN, 6, b"a", "b", 5, False, 3, 0, 11,
           17, 8, 19, 1.0]


def tagged_recursion(extra, *more):
    # A recursive union of tagged pairs, and the complement of pairs whose
    # first items agree (and of `more`).
    first = Literal[12, 13, 14, 16]
    seconds = SECONDS + list(range(100, 100 + extra))
    left = recursive(lambda x: union(Literal[NAN], *[tuple[Literal[i], x] for i in range(16)], tuple[Literal[19]]))
    right = complement(union(*[tuple[first, Literal[v]] for v in seconds], tuple[first, Literal[19, 7]],
                             tuple[first, Literal["b", 6, b"a"]], tuple[complement(Literal[12])], *more))
    return Validator(left), right


@pytest.mark.parametrize("extra", [0, 16])
def test_a_shortcut_that_finds_nothing_leaves_the_search_its_steps(extra):
    # Pairs whose first items agree are asked about as one pair first; where
    # that question found nothing, the steps it spent were missing from the
    # search after it, and the refutation that search finds ((19,) is on the
    # left and outside the right) was lost: "undecided".  The shortcut runs
    # on steps of its own.
    left, right = tagged_recursion(extra)
    assert left.relation_to(right) == "not_subset"


@pytest.mark.parametrize("extra", [0, 16])
def test_a_merged_question_that_finds_nothing_costs_little_beside_the_search(extra):
    # With one more pair that differs from the others at both items and
    # meets every left pair they meet, no merged question is asked.  The
    # merged question of a recursive pair against the pairs of constants
    # searched for 30,000 to 75,000 steps, five times, to answer
    # "undecided": 1.3 to 1.6 times the disjointness work of the whole
    # decision without it.  It is given one step per member of its sides.
    work = {}
    for merging, more in ((True, ()), (False, (tuple[Literal[12, 13, 14, 16, 17], tuple[Literal[19]]],))):
        left, right = tagged_recursion(extra, *more)
        got, (work[merging], *_) = decision_work(lambda: left.relation_to(right))
        assert got == "not_subset"
    assert work[True] <= 1.05 * work[False]


def many_complements(n):
    outside = intersection(*[complement(union(Literal[i], tuple[Literal[i]])) for i in range(n)])
    return Validator(intersection(outside, complement(union(*[tuple[Literal[i]] for i in range(n)]))))


def test_the_emptiness_of_an_intersection_of_many_complements_is_bounded():
    # Its descriptor emptiness converted and met every member, each in
    # windows of its own: 724 ms at 12,800 members, growing with them, no
    # budget spent.  At most 64 members are met, and the structural work
    # is paid from the decision's steps.
    work = {}
    for n in (800, 3200):
        got, work[n] = decision_work(many_complements(n).is_empty)
        assert got is False
        assert work[n][3] <= 64
    assert work[3200][0] <= DECISION_STEPS + DISJOINT_STEPS
