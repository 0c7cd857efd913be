-- Sample script: shows the engine's integer arithmetic.
print("7 / 2 =", 7 / 2, "-7 % 3 =", -7 % 3, "2 ^ 10 =", 2 ^ 10)
