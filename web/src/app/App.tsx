// The page shell: the frame that the tab panels and the device table are drawn into.
import { App as AntApp, Layout, Typography } from 'antd';

import './page.css';

export function App() {
  return (
    <AntApp>
      <Layout className="page">
        <Layout.Content className="page-band">
          <Typography.Title level={3} className="page-heading">
            Kestrium Tool
          </Typography.Title>
        </Layout.Content>
      </Layout>
    </AntApp>
  );
}
