// SPDX-License-Identifier: Apache-2.0
// The rule shared by every action button, across the three action tabs.
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeEach, expect, it } from 'vitest';

import { usePageState } from '../../src/app/pageState';
import { OperationPanel } from '../../src/features/operation/OperationPanel';
import { PoolsPanel } from '../../src/features/pools/PoolsPanel';
import { UpgradePanel } from '../../src/features/upgrade/UpgradePanel';
import { stubWebSocket } from '../support/fakeWebSocket';
import { renderInPage } from '../support/render';
import { resetStores } from '../support/stores';

const kActionButtons = ['Sleep Miner', 'Wake Up Miner', 'Restart Miner', 'Locate Miner', 'Stop Locate', 'Change Pools', 'Start Upgrade'];

function buttonsEnabled(): boolean[] {
  // A busy button's name starts with its spinner's "loading".
  return kActionButtons.map((name) => !screen.getByRole('button', { name: new RegExp(`${name}$`) }).hasAttribute('disabled'));
}

async function renderPanels() {
  renderInPage(
    <>
      <OperationPanel />
      <PoolsPanel />
      <UpgradePanel />
    </>,
  );
  await screen.findByRole('button', { name: 'Change Pools' });
  const input = document.querySelector<HTMLInputElement>('input[type=file]')!;
  fireEvent.change(input, { target: { files: [new File(['x'], 'fw.bin')] } });
  await screen.findByText('fw.bin');
}

beforeEach(resetStores);

it('keeps every action button disabled with nothing selected', async () => {
  await renderPanels();
  expect(buttonsEnabled()).toEqual(kActionButtons.map(() => false));
  act(() => usePageState.setState({ selectedRows: ['192.168.1.20'] }));
  expect(buttonsEnabled()).toEqual(kActionButtons.map(() => true));
});

it('disables every button of every tab while any device is Applying, and shows the running one busy', async () => {
  const sockets = stubWebSocket();
  usePageState.setState({ selectedRows: ['192.168.1.20', '192.168.1.21'], selectedRowsType: { '192.168.1.20': 'kr5', '192.168.1.21': 'krx' } });
  await renderPanels();

  fireEvent.click(screen.getByRole('button', { name: 'Locate Miner' }));
  act(() => sockets[0].open());
  expect(screen.getByRole('button', { name: /Locate Miner/ })).toHaveClass('ant-btn-loading');
  expect(buttonsEnabled().filter((enabled, i) => kActionButtons[i] !== 'Locate Miner' && enabled)).toEqual([]);

  act(() => sockets[0].receive({ code: 200, data: { ip: '192.168.1.20' }, message: 'OK' }));
  act(() => sockets[0].receive({ code: 500, data: { ip: '192.168.1.21' }, message: 'ERROR' }));
  act(() => sockets[0].end());
  expect(usePageState.getState().statusList).toEqual({ '192.168.1.20': 1, '192.168.1.21': -1 });
  await waitFor(() => expect(buttonsEnabled()).toEqual(kActionButtons.map(() => true)));
  expect(screen.getByRole('button', { name: 'Locate Miner' })).not.toHaveClass('ant-btn-loading');
});
