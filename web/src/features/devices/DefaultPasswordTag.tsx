// SPDX-License-Identifier: Apache-2.0
// Beside a machine's address: the machine still takes the factory login pair.
import { Tag } from 'antd';
import { memo } from 'react';

export const DefaultPasswordTag = memo(function DefaultPasswordTag() {
  return (
    <Tag color="warning" className="address-tag">
      Default password
    </Tag>
  );
});
