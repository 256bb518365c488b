import { createLightTheme, type BrandVariants, type Theme } from '@fluentui/react-components';

/** The product's 16-step brand colour ramp. */
export const brandRamp: BrandVariants = {
  10: '#060414',
  20: '#150F3B',
  30: '#1F1763',
  40: '#291C85',
  50: '#3523A6',
  60: '#4330C4',
  70: '#5340DB',
  80: '#6551EA',
  90: '#7866F0',
  100: '#8A7AF4',
  110: '#9C8EF7',
  120: '#ADA2F9',
  130: '#BEB5FB',
  140: '#CFC8FC',
  150: '#E0DBFD',
  160: '#F0EDFE',
};

export const ACCENT = '#14B8A6';
export const RADIUS_HERO = '20px';
export const FONT_BASE = "'Segoe UI Variable Text', 'Segoe UI', system-ui, sans-serif";
export const FONT_NUMERIC = "'Segoe UI Variable Display', 'Segoe UI', system-ui, sans-serif";
export const PAGE_GRADIENT = 'linear-gradient(160deg, #F6F4FF 0%, #FFFFFF 45%, #EEFBF9 100%)';
export const NAV_GRADIENT = 'linear-gradient(180deg, #1B1450 0%, #120C3A 100%)';
export const BANNER_GRADIENT = 'linear-gradient(120deg, #4330C4 0%, #6551EA 55%, #14B8A6 100%)';

export const quittelTheme: Theme = {
  ...createLightTheme(brandRamp),
  colorNeutralBackground1: '#FFFFFF',
  colorNeutralBackground2: '#F7F6FD',
  colorNeutralBackground3: '#EFEDFA',
  colorNeutralStroke1: '#D9D5F0',
  colorNeutralStroke2: '#E6E3F6',
  colorNeutralForeground1: '#1A1640',
  colorNeutralForeground2: '#3B3763',
  colorNeutralForeground3: '#6D6990',
  borderRadiusMedium: '6px',
  borderRadiusLarge: '10px',
  borderRadiusXLarge: '14px',
  fontFamilyBase: FONT_BASE,
  fontFamilyNumeric: FONT_NUMERIC,
};
