import { render, screen } from '@testing-library/react';
import { ConfigProvider } from 'antd';
import { expect, it } from 'vitest';

import { App } from '../../src/app/App';

it('draws the page shell with antd', () => {
  render(
    <ConfigProvider theme={{ token: { motion: false } }}>
      <App />
    </ConfigProvider>,
  );
  const heading = screen.getByRole('heading', { name: 'Kestrium Tool' });
  expect(heading).toHaveClass('ant-typography');
});
