// SPDX-License-Identifier: Apache-2.0
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeEach, expect, it, vi } from 'vitest';

import { usePageState } from '../../../src/app/pageState';
import { UpgradePanel } from '../../../src/features/upgrade/UpgradePanel';
import { renderInPage } from '../../support/render';
import { resetStores } from '../../support/stores';

const start = () => screen.getByRole('button', { name: 'Start Upgrade' });

function choose(name: string) {
  fireEvent.change(document.querySelector<HTMLInputElement>('input[type=file]')!, { target: { files: [new File(['image'], name)] } });
}

beforeEach(() => {
  resetStores();
  usePageState.setState({ selectedRows: ['192.168.1.20', '192.168.1.21'] });
});

it('needs a chosen file, and again after it is removed; a new choice replaces the old', async () => {
  renderInPage(<UpgradePanel />);
  expect(start()).toBeDisabled();
  choose('first.bin');
  await waitFor(() => expect(start()).toBeEnabled());
  choose('second.bin');
  expect(await screen.findByText('second.bin')).toBeInTheDocument();
  expect(screen.queryByText('first.bin')).toBeNull();
  fireEvent.click(screen.getByTitle('Remove file'));
  await waitFor(() => expect(start()).toBeDisabled());
  expect(screen.queryByText('second.bin')).toBeNull();
});

it('sends the file to every selected device at once, with KeepSetting as chosen', async () => {
  const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const fetchMock = vi.fn(async (url: string) =>
    url.includes('192.168.1.20') ? new Response('{"code":200,"message":"upgrading"}') : Promise.reject(new TypeError('Failed to fetch')),
  );
  vi.stubGlobal('fetch', fetchMock);
  renderInPage(<UpgradePanel />);
  expect(screen.getByRole('checkbox', { name: 'KeepSetting' })).toBeChecked();
  fireEvent.click(screen.getByText('KeepSetting'));
  choose('fw.bin');
  await waitFor(() => expect(start()).toBeEnabled());
  fireEvent.click(start());

  await waitFor(() => expect(usePageState.getState().statusList).toEqual({ '192.168.1.20': 1, '192.168.1.21': -1 }));
  expect(fetchMock.mock.calls.map(([url]) => url)).toEqual([
    '/api/v1/upgrade?ip=192.168.1.20&keepSettings=false',
    '/api/v1/upgrade?ip=192.168.1.21&keepSettings=false',
  ]);
  const [first, second] = fetchMock.mock.calls.map((call) => (call as unknown as [string, RequestInit])[1].body);
  expect(first).toBe(second);
  expect(error).toHaveBeenCalledWith(expect.stringContaining('192.168.1.21'), expect.any(Error));
});
