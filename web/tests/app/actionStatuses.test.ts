// SPDX-License-Identifier: Apache-2.0
import { beforeEach, expect, it, vi } from 'vitest';

import { runPerDevice } from '../../src/app/actionStatuses';
import { usePageState } from '../../src/app/pageState';
import { resetStores } from '../support/stores';

beforeEach(resetStores);

it('marks every device Applying at once, then each by its own reply', async () => {
  usePageState.setState({ statusList: { '10.0.0.1': -1 } });
  const answers = new Map<string, (value: unknown) => void>();
  const failures = new Map<string, (error: unknown) => void>();
  const onFailure = vi.fn();
  const send = vi.fn(
    (ip: string) =>
      new Promise((resolve, reject) => {
        answers.set(ip, resolve);
        failures.set(ip, reject);
      }),
  );

  const done = runPerDevice(['192.168.1.20', '192.168.1.21', '192.168.1.22', '192.168.1.23'], send, onFailure);
  expect(send.mock.calls.map(([ip]) => ip)).toEqual(['192.168.1.20', '192.168.1.21', '192.168.1.22', '192.168.1.23']);
  expect(usePageState.getState().statusList).toEqual({ '192.168.1.20': 2, '192.168.1.21': 2, '192.168.1.22': 2, '192.168.1.23': 2 });

  answers.get('192.168.1.22')!({ code: 200, data: null, message: 'OK' });
  answers.get('192.168.1.20')!({ code: 500, data: 'Change pools failed: auth failed', message: 'ERROR' });
  failures.get('192.168.1.23')!(new Error('HTTP 500'));
  await Promise.resolve();
  expect(usePageState.getState().statusList).toMatchObject({ '192.168.1.21': 2, '192.168.1.22': 1 });

  answers.get('192.168.1.21')!('<html>not json</html>');
  await done;
  expect(usePageState.getState().statusList).toEqual({ '192.168.1.20': -1, '192.168.1.21': -1, '192.168.1.22': 1, '192.168.1.23': -1 });
  expect(onFailure).toHaveBeenCalledTimes(1);
  expect(onFailure).toHaveBeenCalledWith('192.168.1.23', expect.any(Error));
});
