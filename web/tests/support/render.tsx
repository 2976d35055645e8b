// SPDX-License-Identifier: Apache-2.0
// Renders a piece of the page the way App does, with motion off.
import { render, type RenderResult } from '@testing-library/react';
import { App as AntApp, ConfigProvider } from 'antd';
import type { ReactElement } from 'react';

export function renderInPage(element: ReactElement): RenderResult {
  return render(
    <ConfigProvider theme={{ token: { motion: false } }}>
      <AntApp>{element}</AntApp>
    </ConfigProvider>,
  );
}
