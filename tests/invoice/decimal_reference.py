#!/usr/bin/env python3
"""Reference results for the Decimal differential test.

Prints one case per line: "<op> <a> <b> <result>", numbers as [-]DIGITSeEXP with the trailing
zeros of the coefficient removed (zero is "0"). Operations: add, sub, mul, div in a context of
40 significant digits rounding half away from zero; "r2" rounds a to 2 places (exactly);
"plain" gives a in plain notation as <result> (b is "-").
Usage: decimal_reference.py SEED COUNT
"""
import random
import sys
from decimal import Context, Decimal, ROUND_HALF_UP, MAX_EMAX, MIN_EMIN

CTX = Context(prec=40, rounding=ROUND_HALF_UP, Emax=MAX_EMAX, Emin=MIN_EMIN, traps=[])
WIDE = Context(prec=100000, rounding=ROUND_HALF_UP, Emax=MAX_EMAX, Emin=MIN_EMIN, traps=[])


def enc(d):
    sign, digits, exp = d.as_tuple()
    text = "".join(map(str, digits)).lstrip("0")
    if not text:
        return "0"
    stripped = text.rstrip("0")
    exp += len(text) - len(stripped)
    return ("-" if sign else "") + stripped + "e" + str(exp)


def coefficient(rng):
    kind = rng.random()
    if kind < 0.35:
        n = rng.randint(1, 4)
    elif kind < 0.65:
        n = rng.randint(1, 22)
    elif kind < 0.9:
        n = rng.randint(35, 45)
    else:
        n = rng.randint(46, 90)
    digits = [str(rng.randint(1, 9))] + [str(rng.randint(0, 9)) for _ in range(n - 1)]
    if n > 1 and rng.random() < 0.2:  # ties: a 5 followed by zeros at the rounding position
        tail = rng.randint(1, n - 1)
        digits[n - tail] = "5"
        for i in range(n - tail + 1, n):
            digits[i] = "0"
    if n > 2 and rng.random() < 0.1:  # runs of nines that carry when rounded
        for i in range(1, n):
            digits[i] = "9"
    return "".join(digits)


def exponent(rng):
    kind = rng.random()
    if kind < 0.6:
        return rng.randint(-12, 6)
    if kind < 0.85:
        return rng.randint(-80, 80)
    return rng.randint(-700, 700)


def operand(rng):
    if rng.random() < 0.03:
        return Decimal(0)
    sign = "-" if rng.random() < 0.5 else ""
    return Decimal(sign + coefficient(rng) + "E" + str(exponent(rng)))


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    out = sys.stdout
    ops = ["add", "sub", "mul", "div"]
    for i in range(count):
        a = operand(rng)
        b = operand(rng)
        r = rng.random()
        if r < 0.04:
            x = Decimal(("-" if rng.random() < 0.5 else "") + coefficient(rng) + "E" + str(rng.randint(-30, 10)))
            out.write("r2 %s - %s\n" % (enc(x), enc(x.quantize(Decimal("0.01"), context=WIDE))))
            continue
        if r < 0.06:
            x = Decimal(("-" if rng.random() < 0.5 else "") + coefficient(rng) + "E" + str(rng.randint(-40, 20)))
            out.write("plain %s - %s\n" % (enc(x), format(x.normalize(WIDE), "f")))
            continue
        if r < 0.1:
            # A large value against a far smaller one: only the sign of the small one matters.
            a = Decimal(("-" if rng.random() < 0.5 else "") + coefficient(rng) + "E" + str(rng.randint(-5, 300)))
            b = Decimal(("-" if rng.random() < 0.5 else "") + coefficient(rng) + "E" + str(rng.randint(-400, -40)))
            if rng.random() < 0.5:
                a, b = b, a
        op = ops[i % 4]
        if op == "div" and b == 0:
            b = Decimal(7)
        if op == "add":
            res = CTX.add(a, b)
        elif op == "sub":
            res = CTX.subtract(a, b)
        elif op == "mul":
            res = CTX.multiply(a, b)
        else:
            res = CTX.divide(a, b)
        out.write("%s %s %s %s\n" % (op, enc(a), enc(b), enc(res)))


if __name__ == "__main__":
    main()
