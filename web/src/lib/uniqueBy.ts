// Keeps, for each value of `member`, only the first element that has it, in the list's order.
export function uniqueBy<T>(list: readonly T[], member: keyof T): T[] {
  const seen = new Set<unknown>();
  return list.filter((element) => {
    const value = element[member];
    if (seen.has(value)) return false;
    seen.add(value);
    return true;
  });
}
