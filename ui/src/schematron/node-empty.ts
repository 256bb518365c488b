// Stands in for Node modules the XSLT processor never uses in the page (file system, HTTP).
export default {};
