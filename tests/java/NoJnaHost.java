// Run with the binding's classes but without JNA on the class path: a new
// Archive() must say that JNA is needed, not fail on one of JNA's classes.
public class NoJnaHost {
    public static void main(String[] args) {
        try {
            new org.ravczip.Archive().close();
            System.out.println("an archive was made without JNA");
        } catch (LinkageError e) {
            System.out.println(e.getClass().getName() + ": " + e.getMessage());
        }
    }
}
