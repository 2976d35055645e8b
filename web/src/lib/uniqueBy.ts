// SPDX-License-Identifier: Apache-2.0
// Keeps, for each key, only the first element that has it, in the list's order. The key is a
// member of the element, or what a function makes of the element.
export function uniqueBy<T>(list: readonly T[], key: keyof T | ((element: T) => unknown)): T[] {
  const keyOf = typeof key === 'function' ? key : (element: T) => element[key];
  const seen = new Set<unknown>();
  return list.filter((element) => {
    const value = keyOf(element);
    if (seen.has(value)) return false;
    seen.add(value);
    return true;
  });
}
