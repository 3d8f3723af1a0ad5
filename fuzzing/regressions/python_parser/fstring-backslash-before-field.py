# A backslash before a replacement field is kept as text.
x = f'\{6*7}'
y = f'a\{x}b\}}'
z = f'{x:\{y}}'
