# Names around the keyword table: same first letter, last letter and length as a keyword.
elsf = ease = Nome = cassette = nautical = frankly = lavada = impart = reborn = assort = 1
aspic = adult = yelld = whale = chaos = bleak = rinse = Fable = Tree = add = daf = dal = 2
far = net = toy = farm = puss = weth = iF = In = IS = Or = AS = elif_ = _if = ifx = nonlocals = 3

# Names of prefix letters, next to strings with prefixes.
rb = br = f = u = bu = ur = b = r = R = F = U = B = 4
x = rb"a" + br'b' + Rb"c" + bR'd' + B"e" + r'\d'
y = f"{rb}" + fr'{br}' + Rf"{f!r}" + F'{u:>{b}}' + u"u" + U'x'
z = (rb, br, f, u, bu, ur)

# Names as long as the scan's sixteen-byte steps, and longer; letters beyond ASCII at the seams.
abcdefghijklmno = abcdefghijklmnop = abcdefghijklmnopq = 5
abcdefghijklmnopqrstuvwxyzabcdefg = abcdefghijklmnopqrstuvwxyz_0123456789 = 6
abcdefghijklmnoé = abcdefghijklmnopé = éabcdefghijklmnopqrstuvwxyz = abcdéfghijklmnopqrstuvwxyzéé = 7
ﬁle = ℌilbert = x.ªttr = 8
print(abcdefghijklmno.abcdefghijklmnopqrstuvwxyz.é)

# Dots: attributes, numbers, the ellipsis, relative imports.
e = ...
s = x[..., 1:2, ::3]
n = 1 .real + .5 + 5. + 1.e3 + 0.0j + x.y.z
from . import a1
from .. import a2
from ... import a3
from .... import a4
from .mod import a5

# Operators of one, two and three characters.
a = a ** 2 // 3 >> 1 << 1 @ m % 4
a **= 2; a //= 3; a >>= 1; a <<= 1; a @= m; a %= 2; a ^= 1; a |= 1; a &= 1; a -= 1; a += 1; a *= 2; a /= 2
c = a != b and a == b or a <= b or a >= b or not a < b > c
def g(p: int = -1, *q, **k) -> "int": return ~p if (w := p) else -p
