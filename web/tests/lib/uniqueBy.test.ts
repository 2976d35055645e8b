// SPDX-License-Identifier: Apache-2.0
import { expect, it } from 'vitest';

import { uniqueBy } from '../../src/lib/uniqueBy';

type Element = { id?: string; n: number };

it.each([
  ['keeps the first of each value, in list order', [{ id: 'a', n: 1 }, { id: 'b', n: 2 }, { id: 'a', n: 3 }, { id: 'b', n: 4 }], [{ id: 'a', n: 1 }, { id: 'b', n: 2 }]],
  ['leaves a list without repeats as it is', [{ id: 'b', n: 1 }, { id: 'a', n: 2 }], [{ id: 'b', n: 1 }, { id: 'a', n: 2 }]],
  ['treats a missing member as one value', [{ n: 1 }, { id: 'a', n: 2 }, { n: 3 }], [{ n: 1 }, { id: 'a', n: 2 }]],
  ['gives an empty list for an empty list', [], []],
])('%s', (_, list: Element[], expected) => {
  expect(uniqueBy(list, 'id')).toEqual(expected);
});

it('takes the key from a function of the element', () => {
  const list: Element[] = [{ id: 'a', n: 1 }, { id: 'a', n: 2 }, { id: 'b', n: 1 }, { id: 'a', n: 1 }];
  expect(uniqueBy(list, (element) => `${element.id}${element.n}`)).toEqual([{ id: 'a', n: 1 }, { id: 'a', n: 2 }, { id: 'b', n: 1 }]);
});
