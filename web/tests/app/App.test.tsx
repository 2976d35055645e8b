// SPDX-License-Identifier: Apache-2.0
import { render, screen } from '@testing-library/react';
import { ConfigProvider } from 'antd';
import { expect, it, vi } from 'vitest';

import { App } from '../../src/app/App';

it('draws the six tabs with Scan open, the statistics line and the table', () => {
  vi.stubGlobal('fetch', vi.fn(() => new Promise<Response>(() => undefined)));
  render(
    <ConfigProvider theme={{ token: { motion: false } }}>
      <App />
    </ConfigProvider>,
  );
  expect(screen.getAllByRole('tab').map((tab) => tab.textContent)).toEqual(['Scan', 'Pools', 'Setting', 'Upgrade', 'Operation', 'IP Report']);
  expect(screen.getByRole('tab', { name: 'Scan' })).toHaveAttribute('aria-selected', 'true');
  expect(screen.getByText('Scanned：')).toBeInTheDocument();
  expect(screen.getByRole('columnheader', { name: /Average HashRate/ })).toBeInTheDocument();
  expect(screen.getByRole('button', { name: /Export CSV/ })).toBeInTheDocument();
});
