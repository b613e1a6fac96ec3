// The launcher's changelog as it ships with this build, and the version helpers around it.

export const CHANGELOG = `# Changelog

## 0.21.2 (14 May 2026)

The launcher now runs on Linux desktops as well.

### New
- A command palette: press Ctrl K to find games, screens and wiki pages.
- The launcher asks you to accept the terms again only when a document really changes.

### Changed
- The start screen waits for your settings before it picks a page, so nothing flickers.

### Fixed
- Saving a setting right after start-up could reset your clip and chat settings.

## 0.21.1 (2 April 2026)

### Fixed
- Server status could stay on "Checking" after the computer woke from sleep.

## 0.21.0 (19 March 2026)

### New
- Vardel Voice has its own entry in the game rail.

### Changed
- KorviRP Vardel players now join KorviRP; your saved choice moves over by itself.
`;

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/**
 * The section of `version`: everything after its "## <version>" heading up to the next "## " line,
 * trimmed; null when no heading names that version.
 */
export function changelogSection(version: string, changelog: string = CHANGELOG): string | null {
  if (!version) return null;
  const heading = new RegExp(`^## ${escapeRegExp(version)}\\b.*$`, 'm');
  const m = heading.exec(changelog);
  if (!m) return null;
  const rest = changelog.slice(m.index + m[0].length);
  const next = /^## /m.exec(rest);
  return (next ? rest.slice(0, next.index) : rest).trim();
}

function versionParts(v: string): number[] {
  const parts = String(v).split('.');
  return [0, 1, 2].map((i) => {
    const n = Number.parseInt(parts[i] ?? '', 10);
    return Number.isFinite(n) && /^[0-9]+$/.test((parts[i] ?? '').trim()) ? n : 0;
  });
}

/** True when version `a` is newer than `b` by their first three numeric parts. */
export function isNewerVersion(a: string, b: string): boolean {
  const pa = versionParts(a);
  const pb = versionParts(b);
  for (let i = 0; i < 3; i++) {
    if (pa[i] !== pb[i]) return pa[i]! > pb[i]!;
  }
  return false;
}
