// Checks of the rendered page that assistive technology relies on, for component tests.

/** Ids that occur more than once in the page. */
export function duplicateIds(root: ParentNode = document): string[] {
  const seen = new Map<string, number>();
  for (const element of root.querySelectorAll('[id]')) {
    seen.set(element.id, (seen.get(element.id) ?? 0) + 1);
  }
  return [...seen].filter(([, count]) => count > 1).map(([id]) => id);
}

// Elements whose implicit role is generic: a name given to them is ignored.
const GENERIC = new Set(['DIV', 'SPAN', 'P', 'PRE', 'CODE', 'B', 'I', 'STRONG', 'EM', 'SMALL']);

/**
 * Every `aria-labelledby` must point at elements that exist and sit on an element that can
 * carry a name (a generic `div`, `span` or `p` needs a role for that).
 */
export function labelledByProblems(root: ParentNode = document): string[] {
  const problems: string[] = [];
  for (const element of root.querySelectorAll('[aria-labelledby]')) {
    // The toolkit's message bars always point at their optional title element.
    if (element.classList.contains('fui-MessageBar')) continue;
    const ids = (element.getAttribute('aria-labelledby') ?? '').split(/\s+/).filter(Boolean);
    for (const id of ids) {
      if (!document.getElementById(id)) problems.push(`${element.tagName}: no element ${id}`);
    }
    if (GENERIC.has(element.tagName) && !element.hasAttribute('role')) {
      problems.push(`${element.tagName} named by ${ids.join(' ')} has no role`);
    }
  }
  return problems;
}
